// XDR decoding and RPC record marking, what the simulator's VXI-11 server
// and the VISA library read from the network.
// Input: one byte that sets the length caps, then the bytes on the wire.
// Checks: a failed read consumes nothing; what was read, written again,
// takes the same room and reads back the same; a record read from the
// stream respects its cap and survives being written as one fragment.
#include "check.h"

#include "xdr.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

using qvrpc::CXdrReader;
using qvrpc::CXdrWriter;

namespace {

using Item = std::variant<std::uint32_t, std::string_view>;

// Reads opaques where the data allow, single words where not.
std::vector<Item> ReadItems(std::string_view wire, std::size_t cap, std::size_t &consumed)
{
    CXdrReader reader(wire);
    std::vector<Item> items;
    for (;;) {
        const std::size_t before = reader.Remaining();
        std::string_view bytes;
        if (reader.Opaque(bytes, cap)) {
            FUZZ_CHECK(bytes.size() <= cap);
            FUZZ_CHECK(before - reader.Remaining() == 4 + bytes.size() + qvrpc::XdrPadding(bytes.size()));
            items.emplace_back(bytes);
            continue;
        }
        FUZZ_CHECK(reader.Remaining() == before);
        std::uint32_t word = 0;
        if (!reader.U32(word)) {
            FUZZ_CHECK(reader.Remaining() == before && before < 4);
            break;
        }
        items.emplace_back(word);
    }
    consumed = wire.size() - reader.Remaining();
    return items;
}

std::string Written(const std::vector<Item> &items)
{
    CXdrWriter writer;
    for (const Item &item : items) {
        if (const auto *word = std::get_if<std::uint32_t>(&item))
            writer.U32(*word);
        else
            writer.Opaque(std::get<std::string_view>(item));
    }
    return writer.Data();
}

std::string ReadOneRecord(std::string_view stream, std::size_t cap, qvrpc::ERecordRead &result)
{
    std::size_t pos = 0;
    const qvrpc::ReadExactFn readExact = [&](void *out, std::size_t length) {
        if (length > stream.size() - pos)
            return false;
        std::memcpy(out, stream.data() + pos, length);
        pos += length;
        return true;
    };
    std::string record;
    result = qvrpc::ReadRecord(readExact, record, cap);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t cap = data[0] * 4u + (data[0] & 3u);
    const std::string_view wire(reinterpret_cast<const char *>(data + 1), size - 1);

    std::size_t consumed = 0;
    const std::vector<Item> items = ReadItems(wire, cap, consumed);
    const std::string written = Written(items);
    FUZZ_CHECK(written.size() == consumed && written.size() % 4 == 0);
    std::size_t consumedAgain = 0;
    const std::vector<Item> again = ReadItems(written, cap, consumedAgain);
    FUZZ_CHECK(consumedAgain == written.size());
    FUZZ_CHECK(again == items);

    qvrpc::ERecordRead result;
    const std::size_t recordCap = cap * 16;
    const std::string record = ReadOneRecord(wire, recordCap, result);
    if (result != qvrpc::ERecordRead::Complete)
        return 0;
    FUZZ_CHECK(record.size() <= recordCap);
    CXdrWriter framed;
    framed.U32(qvrpc::FragmentMark(record.size(), true));
    const std::string stream = framed.Data() + record;
    FUZZ_CHECK(ReadOneRecord(stream, recordCap, result) == record);
    FUZZ_CHECK(result == qvrpc::ERecordRead::Complete);
    return 0;
}
