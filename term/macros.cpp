#include "term/macros.h"

// Placeholder until the macro expander lands: text is left as it is.
void ExpandMacros(pc::String&) {}
