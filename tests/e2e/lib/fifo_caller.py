# A telnet caller for the shell tests: connects to 127.0.0.1:PORT, writes
# what it receives (telnet commands taken out) to OUT, ending with
# "<HANGUP>" when the door closes the line, and sends the door every byte
# written into the fifo, one at a time with a short pause.
# Usage: fifo_caller.py PORT OUT FIFO
import socket, sys, time, threading
port, out_path, fifo = int(sys.argv[1]), sys.argv[2], sys.argv[3]
for _ in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        time.sleep(0.1)
out = open(out_path, "wb", buffering=0)
def writer():
    with open(fifo, "rb", buffering=0) as f:
        while True:
            b = f.read(1)
            if not b: return
            s.sendall(b); time.sleep(0.05)
threading.Thread(target=writer, daemon=True).start()
while True:
    chunk = s.recv(4096)
    if not chunk: break
    i = 0
    while i < len(chunk):
        if chunk[i] == 255 and i + 1 < len(chunk):
            i += 3 if chunk[i + 1] in (251, 252, 253, 254) else 2
            continue
        out.write(chunk[i:i + 1]); i += 1
out.write(b"<HANGUP>")
