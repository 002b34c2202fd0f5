// The door's program entry: boot the virtual PC, start the modules, run the
// application form.
int QuillonMain(int argc, char** argv);

int main(int argc, char** argv) { return QuillonMain(argc, argv); }
