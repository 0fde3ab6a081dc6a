// One connection of the driver to the simulator's legacy hub
// ($QVSIM_BUS/legacy.sock, protocol in simlab/common/busproto.h).
#pragma once

#include <cstdint>
#include <string>

namespace qvtsa {

// Every wait on the hub ends after this long unless the caller gives its own.
constexpr int kHubReplyMs = 3000;

class CHubLink {
public:
    CHubLink() = default;
    ~CHubLink();
    CHubLink(const CHubLink &) = delete;
    CHubLink &operator=(const CHubLink &) = delete;

    // False when there is no bus or no hub on it.
    bool Connect();
    bool Connected() const { return m_fd >= 0; }
    void Close();
    bool Send(std::uint8_t op, const std::string &payload);
    // Waits up to timeoutMs for a whole frame; 0 polls. False on time-out or
    // a lost connection (then Connected() turns false).
    bool Receive(std::uint8_t &op, std::string &payload, int timeoutMs);

private:
    bool ReadExact(char *data, std::size_t len, int timeoutMs);
    int m_fd = -1;
};

// A one-shot request: connect, send, and (when wanted) read one answer.
bool AskHub(std::uint8_t op, const std::string &payload, std::uint8_t &answerOp, std::string &answer);
// A note for the hub's records; returns once it was recorded, so notes keep their order.
void TellHub(std::uint8_t op, const std::string &payload);

} // namespace qvtsa
