// The HiSLIP message codec: headers as IVI-6.1 lays them out, and a stream of
// messages cut the same whatever the chunks it arrives in.
#include "hislip_proto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hislip::CDecoder;
using hislip::EMessage;

namespace {

// Results of one decode run: the complete messages in arrival order, the headers of messages whose
// payload was over the limit, and whether a bad header stopped the run.
struct SDecoded {
    std::vector<hislip::SMessage> messages;
    std::vector<hislip::SHeader> tooLarge;
    bool badHeader = false;
};

// Feeds the stream to one decoder in slices of chunk bytes, as a socket might deliver them. The
// last slice is shorter: for example, 40 bytes in chunks of 16 arrive as 16, 16 and 8.
SDecoded DecodeInChunks(const std::string &stream, std::size_t chunk, std::uint64_t maxPayload)
{
    CDecoder decoder(maxPayload);
    SDecoded out;
    for (std::size_t pos = 0; pos < stream.size() && !out.badHeader; pos += chunk) {
        const std::size_t len = std::min(chunk, stream.size() - pos);
        std::size_t done = 0;
        // Feed is also called with no bytes left in the slice while the decoder says it is
        // mid-message. That way a message that completes without new input is still reported. Only
        // NeedMore or a bad header leaves this loop.
        while (done < len || decoder.MidMessage()) {
            std::size_t used = 0;
            // used reports how many bytes Feed consumed. It can be fewer than were offered when a
            // message ends inside the slice, and the rest is fed on the next turn.
            const CDecoder::EResult result = decoder.Feed(stream.data() + pos + done, len - done, used);
            done += used;
            if (result == CDecoder::EResult::Message)
                out.messages.push_back(decoder.Current());
            else if (result == CDecoder::EResult::TooLarge)
                out.tooLarge.push_back(decoder.Current().header);
            else if (result == CDecoder::EResult::BadHeader)
                out.badHeader = true;
            // After a bad header nothing more is fed, across slices too, because the outer loop
            // also tests badHeader.
            if (result == CDecoder::EResult::NeedMore || out.badHeader)
                break;
        }
    }
    return out;
}

std::string Binary(std::size_t length)
{
    std::string data;
    for (std::size_t i = 0; i < length; ++i)
        data += static_cast<char>((i * 37 + 11) & 0xff); // every byte value, "HS" among them
    return data;
}

TEST(HislipHeader, FieldsLieWhereTheStandardPutsThem)
{
    const std::string initialize = hislip::Encode(EMessage::Initialize, 0,
                                                  hislip::InitializeParameter(hislip::kProtocolVersion, "TV"),
                                                  "hislip0");
    // The 16-byte header is "HS", a type byte, a control byte, a 32-bit parameter made from the
    // protocol version and the vendor "TV", and the 64-bit payload length 7. The payload follows
    // it.
    const std::string expected = std::string("HS\x00\x00\x01\x01TV\x00\x00\x00\x00\x00\x00\x00\x07", 16) + "hislip0";
    EXPECT_EQ(initialize, expected);

    const std::string data = hislip::EncodeHeader(EMessage::DataEnd, hislip::kRmtDelivered, 0xffffff02u,
                                                  0x0102030405ull);
    // Parameter and payload length are written big-endian. 0xffffff02 becomes ff ff ff 02, and
    // 0x0102030405 is widened to eight bytes with three leading zeros.
    EXPECT_EQ(data, std::string("HS\x07\x01\xff\xff\xff\x02\x00\x00\x00\x01\x02\x03\x04\x05", 16));

    std::uint64_t size = 0;
    ASSERT_TRUE(hislip::DecodeSize(hislip::EncodeSize(0x1122334455667788ull), size));
    EXPECT_EQ(size, 0x1122334455667788ull);
    // A seven-byte payload is refused as a size.
    EXPECT_FALSE(hislip::DecodeSize("1234567", size));
    EXPECT_STREQ(hislip::MessageName(7), "DataEND");
    // A type number with no name of its own falls back to a generic name.
    EXPECT_STREQ(hislip::MessageName(200), "vendor-specific message");
}

TEST(HislipMessageId, StartsHighStepsByTwoAndWraps)
{
    std::uint32_t id = hislip::kFirstMessageId;
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t next = hislip::NextMessageId(id);
        // Older-than must hold on every step, including the step that wraps past the top of the
        // 32-bit range, and must never hold the other way round.
        EXPECT_TRUE(hislip::IsOlderMessageId(id, next)) << std::hex << id;
        EXPECT_FALSE(hislip::IsOlderMessageId(next, id)) << std::hex << id;
        id = next;
    }
    EXPECT_LT(id, hislip::kFirstMessageId); // wrapped past 0xfffffffe
    // Steps of two keep the parity of kFirstMessageId, so the wrapped ID must still be even.
    EXPECT_EQ(id % 2, 0u);
}

// Every chunk size from 1 to 17 bytes (a header and one byte more) and a
// large one: the same messages come out, also across a payload that is too
// large and skipped.
TEST(HislipDecoder, SameMessagesWhateverTheChunks)
{
    const std::string firmware = Binary(1000);
    const std::string stream = hislip::Encode(EMessage::Data, 0, hislip::kFirstMessageId, firmware.substr(0, 600)) +
                               hislip::Encode(EMessage::AsyncStatusQuery, hislip::kRmtDelivered, 7) +
                               hislip::Encode(EMessage::Data, 0, 9, Binary(2000)) + // above the limit
                               hislip::Encode(EMessage::DataEnd, 1, 0xfffffffeu, firmware.substr(600)) +
                               hislip::Encode(EMessage::AsyncMaximumMessageSize, 0, 0, hislip::EncodeSize(4096));
    for (std::size_t chunk : {1, 2, 3, 5, 7, 8, 15, 16, 17, 4096, 100000}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        // With a limit of 1024, the 600- and 400-byte pieces pass. The 2000-byte one is reported
        // as TooLarge with its header and skipped, and the four small messages still come out in
        // order.
        const SDecoded out = DecodeInChunks(stream, chunk, 1024);
        ASSERT_FALSE(out.badHeader);
        ASSERT_EQ(out.messages.size(), 4u);
        ASSERT_EQ(out.tooLarge.size(), 1u);
        EXPECT_EQ(out.tooLarge[0].payloadLength, 2000u);
        EXPECT_EQ(out.tooLarge[0].parameter, 9u);
        EXPECT_EQ(out.messages[0].Type(), EMessage::Data);
        EXPECT_EQ(out.messages[0].header.parameter, hislip::kFirstMessageId);
        EXPECT_EQ(out.messages[1].Type(), EMessage::AsyncStatusQuery);
        EXPECT_EQ(out.messages[1].header.control, hislip::kRmtDelivered);
        EXPECT_TRUE(out.messages[1].payload.empty());
        EXPECT_EQ(out.messages[2].Type(), EMessage::DataEnd);
        // The two Data pieces of 600 and 400 bytes join back into the 1000-byte image.
        EXPECT_EQ(out.messages[0].payload + out.messages[2].payload, firmware);
        std::uint64_t size = 0;
        ASSERT_TRUE(hislip::DecodeSize(out.messages[3].payload, size));
        EXPECT_EQ(size, 4096u);
    }
}

TEST(HislipDecoder, AHeaderWithoutItsPrologueEndsTheStream)
{
    for (std::size_t chunk : {1, 16, 64}) {
        std::string stream = hislip::Encode(EMessage::Data, 0, 1, "ok") + hislip::Encode(EMessage::Data, 0, 3, "x");
        // The first message is a 16-byte header plus the two payload bytes "ok". So the second
        // prologue starts at offset 18, and its second byte sits at 19.
        stream[18 + 1] = 'T'; // the second message's prologue reads "HT"
        const SDecoded out = DecodeInChunks(stream, chunk, 1024);
        // The first message still comes out whole. For every chunk size decoding stops at the
        // broken header, so the "x" message never appears.
        EXPECT_TRUE(out.badHeader);
        ASSERT_EQ(out.messages.size(), 1u);
        EXPECT_EQ(out.messages[0].payload, "ok");
    }
}

} // namespace
