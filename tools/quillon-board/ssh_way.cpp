// A caller by SSH: libssh's server session on his socket, driven from the
// board's loop without ever blocking. Any user name is let in without a
// password (a public board); his terminal's type and size come with the
// pty request, and the shell request takes him on. A command, a subsystem
// or a port forwarding is refused and ends the call.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <algorithm>

#include "tools/quillon-board/ssh_host_key.h"
#include "tools/quillon-board/way.h"

namespace board {
namespace {

// The most handed to libssh at once.
constexpr std::size_t kWriteMax = 16 * 1024;

class SshWay : public Way {
 public:
  SshWay(const Options& o, int fd, std::string peer, Millis now) : Way(o, Scheme::kSsh, fd, std::move(peer), now) {
    session_ = ssh_new();
    if (!session_ || !SshBind() || ssh_bind_accept_fd(SshBind(), session_, fd) != SSH_OK) {
      refusal_ = "no SSH session";
      return;
    }
    ssh_set_blocking(session_, 0);
    server_cb_.userdata = this;
    server_cb_.auth_none_function = [](ssh_session, const char* user, void* me) {
      return static_cast<SshWay*>(me)->LetIn(user);
    };
    server_cb_.auth_password_function = [](ssh_session, const char* user, const char*, void* me) {
      return static_cast<SshWay*>(me)->LetIn(user);
    };
    server_cb_.channel_open_request_session_function = [](ssh_session, void* me) {
      return static_cast<SshWay*>(me)->OpenChannel();
    };
    ssh_callbacks_init(&server_cb_);
    ssh_set_server_callbacks(session_, &server_cb_);
    ssh_set_auth_methods(session_, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD);
    // What no callback takes: port forwarding among it.
    ssh_set_message_callback(
        session_, [](ssh_session, ssh_message m, void* me) { return static_cast<SshWay*>(me)->Unhandled(m); }, this);

    channel_cb_.userdata = this;
    channel_cb_.channel_data_function = [](ssh_session, ssh_channel, void* data, uint32_t len, int, void* me) {
      return static_cast<SshWay*>(me)->Data(static_cast<const char*>(data), len);
    };
    channel_cb_.channel_eof_function = [](ssh_session, ssh_channel, void* me) { static_cast<SshWay*>(me)->gone_ = true; };
    channel_cb_.channel_close_function = [](ssh_session, ssh_channel, void* me) {
      static_cast<SshWay*>(me)->gone_ = true;
    };
    channel_cb_.channel_pty_request_function = [](ssh_session, ssh_channel, const char* term, int w, int h, int, int,
                                                  void* me) {
      SshWay* self = static_cast<SshWay*>(me);
      self->terminal_ = term ? term : "";
      self->columns_ = w;
      self->rows_ = h;
      return 0;
    };
    channel_cb_.channel_shell_request_function = [](ssh_session, ssh_channel, void* me) {
      static_cast<SshWay*>(me)->shell_ = true;
      return 0;
    };
    channel_cb_.channel_pty_window_change_function = [](ssh_session, ssh_channel, int w, int h, int, int, void* me) {
      SshWay* self = static_cast<SshWay*>(me);
      self->columns_ = w;
      self->rows_ = h;
      if (self->shell_) self->Window(w, h);
      return 0;
    };
    channel_cb_.channel_exec_request_function = [](ssh_session, ssh_channel, const char*, void* me) {
      static_cast<SshWay*>(me)->Refuse("asked to run a command");
      return 1;
    };
    channel_cb_.channel_subsystem_request_function = [](ssh_session, ssh_channel, const char* name, void* me) {
      static_cast<SshWay*>(me)->Refuse(std::string("asked for the subsystem ") + (name ? name : "?"));
      return 1;
    };
    ssh_callbacks_init(&channel_cb_);
  }

  ~SshWay() override { Free(); }

 protected:
  void Handshake(Millis) override {
    if (!refusal_.empty()) return Fail(refusal_);
    if (!kex_done_) {
      int rc = ssh_handle_key_exchange(session_);
      if (rc == SSH_AGAIN) return;
      if (rc != SSH_OK) return Fail(std::string("SSH key exchange failed: ") + ssh_get_error(session_));
      kex_done_ = true;
      event_ = ssh_event_new();
      if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) return Fail("no SSH event");
    }
    if (!Pump()) return Fail(gone_ ? "the caller left during the SSH handshake" : "SSH connection lost");
    if (!refusal_.empty()) return Fail(refusal_);
    if (shell_) {
      Arrive(user_, terminal_);
      Window(columns_, rows_);
    }
  }

  // The caller's keys reach the door through the data callback, as far as
  // the door's queue has room; the rest stays in libssh, which then opens
  // his window no further. What it kept is taken back once the door has
  // taken all taken before, all of it at once: a read opens the window
  // again whatever libssh still holds, so nothing may be left there.
  bool ReadCaller() override {
    if (!Pump() || !refusal_.empty() || gone_) return false;
    MoveHeld();
    if (held_.empty() && channel_) {
      int kept = ssh_channel_poll(channel_, 0);
      while (kept > 0) {
        char buf[16384];
        int n = ssh_channel_read_nonblocking(channel_, buf, uint32_t(std::min<int>(kept, int(sizeof buf))), 0);
        if (n <= 0) break;
        held_.append(buf, std::size_t(n));
        kept -= n;
      }
      MoveHeld();
    }
    return !gone_;
  }

  void SendCaller(std::string_view text) override { out_ += text; }

  bool FlushCaller() override {
    while (!out_.empty() && channel_) {
      // No more than his window takes, so a write never waits; and none
      // while libssh still holds bytes his connection has not taken, so a
      // caller who never reads leaves them here, bounded.
      std::size_t window = ssh_channel_window_size(channel_);
      if (window == 0 || (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) break;
      int n = ssh_channel_write(channel_, out_.data(), uint32_t(std::min({out_.size(), window, kWriteMax})));
      if (n == SSH_ERROR) return false;
      if (n <= 0) break;
      out_.erase(0, std::size_t(n));
    }
    return true;
  }

  std::size_t CallerBacklog() const override {
    bool pending = session_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING);
    return out_.size() + (pending ? 1 : 0);
  }

  short CallerEvents() const override {
    return session_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) ? POLLOUT : 0;
  }
  // libssh reads the socket itself and keeps what the door has no room for.
  bool WantsCallerInput() const override { return true; }

  void Hangup() override {
    if (!channel_) return;
    ssh_channel_request_send_exit_status(channel_, 0);
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
    ssh_event_dopoll(event_, 0);
  }

  void CloseCaller() override { Free(); }

 private:
  int LetIn(const char* user) {
    user_ = user ? user : "";
    return SSH_AUTH_SUCCESS;
  }

  ssh_channel OpenChannel() {
    if (channel_) return nullptr;  // one call, one channel
    channel_ = ssh_channel_new(session_);
    if (channel_) ssh_set_channel_callbacks(channel_, &channel_cb_);
    return channel_;
  }

  int Data(const char* data, uint32_t len) {
    if (!shell_) return int(len);  // nothing for the door before the shell
    if (!held_.empty()) return 0;  // what came first goes first
    std::size_t take = std::min<std::size_t>(len, Room());
    Keys(std::string_view(data, take));
    return int(take);
  }

  int Unhandled(ssh_message m) {
    int type = ssh_message_type(m), sub = ssh_message_subtype(m);
    if ((type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_DIRECT_TCPIP) ||
        (type == SSH_REQUEST_GLOBAL && sub == SSH_GLOBAL_REQUEST_TCPIP_FORWARD))
      Refuse("asked for port forwarding");
    return 1;  // refused with libssh's default answer
  }

  void MoveHeld() {
    std::size_t take = std::min(held_.size(), Room());
    if (take == 0) return;
    Keys(std::string_view(held_.data(), take));
    held_.erase(0, take);
  }

  void Refuse(const std::string& why) {
    if (refusal_.empty()) refusal_ = why;
  }

  // Runs libssh on what came; false once the session is gone.
  bool Pump() {
    if (ssh_event_dopoll(event_, 0) == SSH_ERROR) return false;
    return !(ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR));
  }

  void Free() {
    if (event_) {
      ssh_event_remove_session(event_, session_);
      ssh_event_free(event_);
      event_ = nullptr;
    }
    if (channel_) ssh_channel_free(channel_);
    channel_ = nullptr;
    if (session_) {
      ssh_disconnect(session_);
      ssh_free(session_);  // closes the socket
      socket_ = -1;
    }
    session_ = nullptr;
  }

  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  ssh_channel channel_ = nullptr;
  ssh_server_callbacks_struct server_cb_{};
  ssh_channel_callbacks_struct channel_cb_{};
  bool kex_done_ = false;
  bool shell_ = false;
  bool gone_ = false;
  std::string refusal_;
  std::string user_;
  std::string terminal_;
  int columns_ = 0;
  int rows_ = 0;
  std::string out_;
  std::string held_;  // keys libssh had kept, for the door
};

}  // namespace

std::unique_ptr<Way> NewSshWay(const Options& o, int fd, std::string peer, Millis now) {
  return std::make_unique<SshWay>(o, fd, std::move(peer), now);
}

}  // namespace board
