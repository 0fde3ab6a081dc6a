// The simulated USB bus: how the stand-in libraries reach a simulated device.
//
// The bus is a directory named by the environment variable QVSIM_BUS. It is a
// private matter of the simulator and the stand-in libraries; the tool never
// sees it.
//
//   $QVSIM_BUS/usb/<resource>        Unix stream socket of a USB device that is
//                                    on the bus, named by its canonical resource
//                                    string, e.g. "USB0::0x3E71::0x0123::100001::INSTR".
//                                    The socket exists exactly while the device is
//                                    on the bus: the simulator removes it when the
//                                    device drops off (reboot) and binds it again
//                                    when it comes back.
//   $QVSIM_BUS/lan/<resource>        Empty regular file for each LAN device the lab
//                                    marks as discoverable, e.g.
//                                    "TCPIP0::127.0.50.2::inst0::INSTR"; the VISA
//                                    library lists these in viFindRsrc.
//
// Frames on a USB device socket, both directions, modelled on USBTMC:
//
//   u8  op          one of BusOp
//   u32 length      big-endian, length of the payload that follows
//   payload
//
// Client to device:
//   BUS_MSG_OUT     payload = u8 eom, then message bytes. eom = 1 marks the
//                   last chunk of a message (USBTMC's EOM bit, VISA's END).
//   BUS_READ_STB    no payload; the device answers one BUS_STB frame at once,
//                   even while an answer is still being prepared.
//   BUS_REQUEST_IN  payload = u32 max bytes (big-endian). Asks for the next piece
//                   of the answer, as USBTMC's REQUEST_DEV_DEP_MSG_IN: once the
//                   answer is due the device sends one BUS_MSG_IN of at most that
//                   many bytes. With nothing to answer it records -420 (Query
//                   UNTERMINATED) and sends nothing. The first BUS_REQUEST_IN
//                   switches the connection to answers on request (one for 0
//                   bytes only switches); a connection that never asks gets its
//                   answers unasked, as below.
//   BUS_CLEAR       no payload; device clear: the device drops its pending
//                   answer, its half-received input and a waiting request, and
//                   answers BUS_CLEAR_DONE.
// Device to client:
//   BUS_MSG_IN      payload = u8 eom, then answer bytes; sent unasked as soon as
//                   the device has an answer (eom = 1 on its last chunk). The
//                   client queues these until its reader asks for them.
//   BUS_STB         payload = u8 status byte (IEEE 488.2 *STB).
//   BUS_CLEAR_DONE  no payload; the clear is done, nothing sent before it is due.
//
// A device that drops off closes every open connection; a client then sees
// end-of-file and reports the resource as gone.
//
// The legacy sensor driver (libQvTsaLib.so) reaches its sensors through one
// more socket, served by the simulator while its lab has legacy-list entries:
//
//   $QVSIM_BUS/legacy.sock           Unix stream socket of the legacy hub.
//
// Same frame layout as above. The first frame of a connection says what the
// connection is for; integers are big-endian:
//
//   LEG_LIST        no payload. The hub answers LEG_ENTRIES, one line per entry
//                   of the driver's list in list order,
//                   "<usable 0|1>\t<resource>\t<type>\t<serial>\n", and closes.
//   LEG_NOTE        payload "lock <depth>" or "commit <depth>": the driver's list
//                   lock, recorded as an event; LEG_OK once recorded.
//   LEG_OPEN        payload: resource. LEG_OK, or LEG_ERROR with a text and the
//                   end of the connection. Then, on this connection:
//     LEG_COMMAND     payload: command text. LEG_OK once the sensor took it (or
//                     LEG_ERROR: it is gone). A query's results follow unasked,
//                     once due (answer_delay_ms), one LEG_RESULT frame each:
//     LEG_RESULT      payload: u8 kind, then by kind: 0 blob bytes; 2, 3, 8, 9
//                     three i64; 4 float32 bit patterns (u32 each); 5, 6, 7
//                     three float32; 10 text.
//   LEG_UPDATE      payload: u64 file length, then the resource. The file
//                   follows in LEG_DATA frames. The hub answers LEG_STARTED
//                   (payload u8: 1 with a session, 0 without) or LEG_ERROR with
//                   a text. Then, on this connection:
//     LEG_STATUS      no payload, or u8 1 when the caller asks for the state
//                     itself (XlaUpdateGetState); answer LEG_STATUS with i32
//                     engine state, i32 progress in percent and the info text.
//                   Closing the connection ends the session; the engine runs on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvbus {

enum BusOp : std::uint8_t {
    BUS_MSG_OUT = 1,
    BUS_MSG_IN = 2,
    BUS_READ_STB = 3,
    BUS_STB = 4,
    // The legacy hub (legacy.sock).
    LEG_LIST = 16,
    LEG_ENTRIES = 17,
    LEG_NOTE = 18,
    LEG_OPEN = 19,
    LEG_OK = 20,
    LEG_ERROR = 21,
    LEG_COMMAND = 22,
    LEG_RESULT = 23,
    LEG_UPDATE = 24,
    LEG_DATA = 25,
    LEG_STARTED = 26,
    LEG_STATUS = 27,
};

constexpr const char *kBusEnv = "QVSIM_BUS";
constexpr const char *kUsbDir = "usb";
constexpr const char *kLanDir = "lan";
constexpr const char *kLegacyHub = "legacy.sock";
constexpr std::size_t kFrameHeaderSize = 5;
// Neither side sends a payload larger than this in one frame; longer messages
// are split into several BUS_MSG_OUT / BUS_MSG_IN frames.
constexpr std::uint32_t kMaxFramePayload = 64 * 1024;

// Answers on request and device clear (described above).
constexpr std::uint8_t BUS_REQUEST_IN = 5;
constexpr std::uint8_t BUS_CLEAR = 6;
constexpr std::uint8_t BUS_CLEAR_DONE = 7;

} // namespace qvbus
