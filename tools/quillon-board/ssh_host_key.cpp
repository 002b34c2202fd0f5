// The board's SSH host key: Ed25519, made at the first start in BOARDDIR
// (readable by the board's user alone) and the same key ever after, so a
// caller's client knows the board again. Its fingerprint is printed for
// the sysop to publish.
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/quillon-board/ssh_host_key.h"

namespace board {
namespace {

// Loads the board's SSH host key, making one if there is none, and hands it to a libssh bind
// shared by the whole process. PrepareSsh does the work and has to run before SshBind, which
// returns null until the bind exists. A new key is written to disk and then read back by the same
// import as an old one.
ssh_bind g_bind = nullptr;

std::string KeyPath(const Options& o) { return o.dir + "/ssh_host_ed25519_key"; }

bool MakeKey(const std::string& path, std::string& error) {
  ssh_key key = nullptr;
  char* b64 = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK ||
      ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &b64) != SSH_OK) {
    ssh_key_free(key);
    error = "cannot make an SSH host key";
    return false;
  }
  ssh_key_free(key);
  // Copied so that libssh's buffer can be released before the file work, which has several ways to
  // fail.
  std::string text = b64;
  ssh_string_free_char(b64);
  if (text.empty() || text.back() != '\n') text += '\n';
  std::string tmp = path + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The mode given to open counts only when the file is created; a ".new" left from an earlier
  // start would keep its old one without fchmod.
  bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
            fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  // The rename comes after fsync and close, so a start broken off midway leaves no half-written
  // key under the real name.
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  // The message is built before unlink, which could change errno.
  error = "cannot write the SSH host key " + path + ": " + std::strerror(errno);
  unlink(tmp.c_str());
  return false;
}

}  // namespace

bool PrepareSsh(const Options& o, std::string& error) {
  if (g_bind) return true;
  ssh_init();
  std::string path = KeyPath(o);
  struct stat st;
  bool made = false;
  if (stat(path.c_str(), &st) != 0) {
    // Only a missing file leads to a new key. On any other error the start fails, rather than
    // replacing a key that callers' clients already know.
    if (errno != ENOENT) {
      error = "cannot read the SSH host key " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!MakeKey(path, error)) return false;
    made = true;
  } else if (st.st_mode & 077) {
    // A mode such as 0640 only brings this warning; the key is still used.
    std::fprintf(stderr, "quillon-board: warning: the SSH host key %s can be read by others (mode %03o)\n",
                 path.c_str(), unsigned(st.st_mode & 0777));
  }
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    error = "cannot read the SSH host key " + path + " (not an OpenSSH private key?)";
    return false;
  }
  unsigned char* hash = nullptr;
  size_t hash_len = 0;
  // Stays "?" when libssh cannot work out the hash; the start goes on without it.
  std::string fingerprint = "?";
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) == 0) {
    char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len);
    if (fp) fingerprint = fp;
    ssh_string_free_char(fp);
    ssh_clean_pubkey_hash(&hash);
  }
  g_bind = ssh_bind_new();
  // The bind owns the key from here on.
  if (!g_bind || ssh_bind_options_set(g_bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
    ssh_key_free(key);
    error = "cannot use the SSH host key " + path;
    return false;
  }
  std::fprintf(stderr, "quillon-board: SSH host key %s%s, fingerprint %s\n", path.c_str(), made ? " (new)" : "",
               fingerprint.c_str());
  return true;
}

ssh_bind SshBind() { return g_bind; }

}  // namespace board
