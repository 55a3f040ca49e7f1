#include "pc/line/line_descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {

bool IsSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0;
}

bool Transient(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

DescriptorTransport::DescriptorTransport(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      output_is_socket_(IsSocket(output_fd)),
      input_is_socket_(IsSocket(input_fd)) {
  // A socket is left exactly as its owner handed it over; anything else must not block the
  // writer, since the caller may stop reading.
  if (!output_is_socket_) {
    SaveDescriptorState(output_fd_);
    int flags = fcntl(output_fd_, F_GETFL);
    if (flags != -1) fcntl(output_fd_, F_SETFL, flags | O_NONBLOCK);
  }
}

DescriptorTransport::~DescriptorTransport() {
  RestoreDescriptorState(output_fd_);
}

LineIo DescriptorTransport::Read(uint8_t* buffer, size_t size) {
  // A socket is read with recv's own flag: one call, and the socket stays as its owner set it.
  if (input_is_socket_) {
    ssize_t count = recv(input_fd_, buffer, size, MSG_DONTWAIT);
    if (count > 0) return {size_t(count), false};
    if (count < 0 && Transient(errno)) return {};
    return {0, true};  // the caller closed the connection, or it broke
  }
  // Asking first leaves the input descriptor blocking, as its owner gave it to us.
  pollfd ready{input_fd_, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return {};
  if (ready.revents & POLLNVAL) return {0, true};
  if (ready.revents & POLLIN) {
    ssize_t count = read(input_fd_, buffer, size);
    if (count > 0) return {size_t(count), false};
    if (count < 0 && Transient(errno)) return {};
    return {0, true};  // end of file, or an I/O error (a pseudo-terminal whose other side closed)
  }
  if (ready.revents & (POLLHUP | POLLERR)) return {0, true};
  return {};
}

LineIo DescriptorTransport::Write(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  ssize_t count = output_is_socket_ ? send(output_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                    : write(output_fd_, data, size);
  if (count >= 0) return {size_t(count), false};
  if (Transient(errno)) return {};
  return {0, true};
}

std::unique_ptr<LineTransport> OpenDescriptorTransport(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // The connection runs both ways over one descriptor.
  if (flags == -1 || (flags & O_ACCMODE) != O_RDWR) return nullptr;
  return std::make_unique<DescriptorTransport>(fd, fd);
}

}  // namespace pc
