// The transport every line kind is built on: reads and writes on descriptors that are already
// open, never blocking.
#pragma once

#include "pc/line/line.h"

namespace pc {

class DescriptorTransport : public LineTransport {
 public:
  // The output descriptor is made non-blocking (a socket is written with send's own flag
  // instead); its settings are given back when the transport goes. The descriptors stay open.
  DescriptorTransport(int input_fd, int output_fd);
  ~DescriptorTransport() override;
  LineIo Read(uint8_t* buffer, size_t size) override;
  LineIo Write(const uint8_t* data, size_t size) override;
  int input_fd() const override { return input_fd_; }
  int output_fd() const override { return output_fd_; }

 private:
  int input_fd_;
  int output_fd_;
  bool output_is_socket_;
  bool input_is_socket_;
};

}  // namespace pc
