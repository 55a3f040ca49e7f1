// The telnet protocol on a line (RFC 854): the door offers to echo and to suppress go-ahead, so
// that a plain telnet client sends each key at once and shows only what the door sends back;
// every other negotiation is answered or refused, and never reaches the driver as keys.
// clang-format off
#include <cstddef>  // before libtelnet.h, which uses size_t without including it
#include <libtelnet.h>
// clang-format on

#include "pc/line/line.h"

namespace pc {

namespace {

constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    // Eight-bit data is what the door sends anyway; a client that asks may have it said.
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

class TelnetCodec final : public LineCodec {
 public:
  TelnetCodec() : telnet_(telnet_init(kOptions, OnEvent, 0, this)) {}
  ~TelnetCodec() override { telnet_free(telnet_); }
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  void Start(std::string& answers) override {
    wire_ = &answers;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    wire_ = nullptr;
  }

  void Encode(std::string_view from_driver, std::string& to_caller) override {
    wire_ = &to_caller;
    telnet_send(telnet_, from_driver.data(), from_driver.size());  // doubles 0FFh
    wire_ = nullptr;
  }

  void Decode(std::string_view from_caller, std::string& to_driver, std::string& answers) override {
    data_ = &to_driver;
    wire_ = &answers;
    telnet_recv(telnet_, from_caller.data(), from_caller.size());
    data_ = nullptr;
    wire_ = nullptr;
  }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* event, void* user_data) {
    auto* self = static_cast<TelnetCodec*>(user_data);
    switch (event->type) {
      case TELNET_EV_DATA:
        if (self->data_ != nullptr) self->TakeData(event->data.buffer, event->data.size);
        break;
      case TELNET_EV_SEND:
        if (self->wire_ != nullptr) self->wire_->append(event->data.buffer, event->data.size);
        break;
      default:  // negotiations are settled by the option table; commands are not keys
        break;
    }
  }

  // Enter comes as CR LF or CR NUL (RFC 854); the door expects a CR alone.
  void TakeData(const char* buffer, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      char ch = buffer[i];
      if (after_cr_ && (ch == '\n' || ch == '\0')) {
        after_cr_ = false;
        continue;
      }
      after_cr_ = ch == '\r';
      data_->push_back(ch);
    }
  }

  telnet_t* telnet_;
  std::string* data_ = nullptr;
  std::string* wire_ = nullptr;
  bool after_cr_ = false;
};

}  // namespace

std::unique_ptr<LineCodec> MakeTelnetCodec() {
  return std::make_unique<TelnetCodec>();
}

}  // namespace pc
