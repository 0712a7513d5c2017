// The serial ports: termios settings from the line settings of an open
// COM1: or COM2: (speed, parity, data bits, stop bits). The port is raw and
// local: no echo, no line editing, no translation, no modem control.
#include <termios.h>

#include <cerrno>

#include "host/posix.h"

namespace keplout::host::posix {

namespace {

struct SpeedRow {
  int speed;
  speed_t code;
};

constexpr SpeedRow kSpeeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                                {150, B150},      {200, B200},     {300, B300},     {600, B600},
                                {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                                {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                                {115200, B115200}};

bool speed_code(int speed, speed_t& code) {
  for (const SpeedRow& row : kSpeeds) {
    if (row.speed == speed) {
      code = row.code;
      return true;
    }
  }
  return false;
}

tcflag_t data_bits_flag(int data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

Status configure_serial_port(Handle handle, const SerialSettings& settings) {
  speed_t speed = B9600;
  if (!speed_code(settings.speed, speed)) return Status::os_error(os_code::general_failure);
  termios port{};
  if (tcgetattr(handle, &port) != 0) return status_of_last_error();
  cfmakeraw(&port);
  port.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  port.c_cflag |= CLOCAL | CREAD | data_bits_flag(settings.data_bits);
  if (settings.parity != 'N') port.c_cflag |= PARENB;
  if (settings.parity == 'O') port.c_cflag |= PARODD;
  if (settings.stop_bits == 2) port.c_cflag |= CSTOPB;
  port.c_cc[VMIN] = 1;  // a read waits for at least one byte, with no timeout
  port.c_cc[VTIME] = 0;
  if (cfsetispeed(&port, speed) != 0 || cfsetospeed(&port, speed) != 0)
    return status_of_last_error();
  while (tcsetattr(handle, TCSANOW, &port) != 0) {
    if (errno != EINTR) return status_of_last_error();
  }
  return Status::success();
}

}  // namespace keplout::host::posix
