// The pure parts of the device layer: number codecs, the LENGTH field, the
// INFO view's bounds, the frame cut, error texts and the records.
#include "devices/Codecs.h"
#include "devices/DVEquipment.h"
#include "devices/ErrorTexts.h"
#include "devices/InfoView.h"
#include "devices/SampleBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// Each hex string is an exponent byte and a two's complement 24-bit mantissa, worth mantissa ×
// 2^(exponent − 23): "01400000" is 2^22 × 2^−22 = 1, and "FEC00000" is −2^22 × 2^(−2 − 23) =
// −0.125.
TEST(FloatCodec, ExponentMantissaBothWays) {
    const struct {
        float value;
        const char* hex;
    } cases[] = {
        {1.0f, "01400000"},   {-1.0f, "01C00000"},   {0.5f, "00400000"},
        {100.0f, "07640000"}, {-0.125f, "FEC00000"}, {220.0f, "086E0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(EncodeFloatHex(c.value), c.hex);
        EXPECT_EQ(DecodeExpMantissa(c.hex), c.value);
    }
    EXPECT_EQ(EncodeFloat(0.0f), 0u);
    EXPECT_EQ(EncodeFloat(-0.0f), 0u);
    EXPECT_EQ(DecodeExpMantissa("00000000"), 0.0f);
}

// Only exponents −30 to 32 yield a value; 33 and −31 read as 0.
TEST(FloatCodec, ExponentLimits) {
    EXPECT_EQ(DecodeExpMantissa("20400000"), 2147483648.0f); // E 32: M x 2^9
    EXPECT_EQ(DecodeExpMantissa("21400000"), 0.0f);          // E 33
    EXPECT_EQ(DecodeExpMantissa("E1400000"), 0.0f);          // E -31
    EXPECT_EQ(DecodeExpMantissa("E2400000"), std::ldexp(0x400000, -53));
    EXPECT_EQ(DecodeExpMantissa("80400000"), 0.0f); // 0x80 counts as +128
    EXPECT_EQ(DecodeExpMantissa("01800000"), 2.0f) << "0x800000 itself is positive";
    // 0x800001 − 0x1000000 = −0x7FFFFF, scaled by 2^(1 − 23).
    EXPECT_EQ(DecodeExpMantissa("01800001"), std::ldexp(-0x7FFFFF, -22));
    EXPECT_EQ(DecodeExpMantissa("0140000"), 0.0f) << "fewer than 8 characters";
    EXPECT_EQ(DecodeExpMantissa("01c00000"), -1.0f) << "lower case";
}

// The error allowed grows with |v| because the mantissa keeps a fixed number of bits whatever the
// exponent.
TEST(FloatCodec, RoundTripKeepsTheValueToTheMantissasPrecision) {
    for (float v : {3.14159f, -273.15f, 1e-6f, 12345.678f, 0.001f, -48.0f}) {
        SCOPED_TRACE(v);
        const float back = DecodeExpMantissa(EncodeFloatHex(v));
        EXPECT_NEAR(back, v, std::fabs(v) * 2e-7f);
    }
}

// The eight digits are the IEEE single's four bytes, lowest first: 1.0f is 0x3F800000, written 00
// 00 80 3F; a string one digit short reads as 0.
TEST(FloatCodec, IeeeHexLeastSignificantByteFirst) {
    EXPECT_EQ(EncodeIeeeHex(1.0f), "0000803F");
    EXPECT_EQ(EncodeIeeeHex(-2.5f), "000020C0");
    EXPECT_EQ(DecodeIeeeHex("0000803F"), 1.0f);
    EXPECT_EQ(DecodeIeeeHex("000020c0"), -2.5f);
    EXPECT_EQ(DecodeIeeeHex("0000803"), 0.0f);
    for (float v : {0.0f, 220.0f, -0.125f, 3.4e38f, 1e-30f})
        EXPECT_EQ(DecodeIeeeHex(EncodeIeeeHex(v)), v);
}

TEST(HexDigits, TheLenientDigitRule) {
    EXPECT_EQ(HexToByte('F', 'A'), 0xFA);
    EXPECT_EQ(HexToByte('f', 'a'), 0xFA);
    EXPECT_EQ(HexToByte('0', '9'), 0x09);
    // A blank counts as 0x20 - '0' = -16: two blanks give (-16 x 16 - 16) mod 256.
    EXPECT_EQ(HexToByte(' ', ' '), 0xF0);
    EXPECT_EQ(HexToInt("FA89", 4), 0xFA89);
    EXPECT_EQ(HexToInt("fa89", 4), 0xFA89);
    EXPECT_EQ(HexToInt("03E", 3), 0x3E);
    EXPECT_NE(HexToInt("0G00", 4), 0x0000) << "a non-hex digit never reads as a valid value";
    // Eight garbage digits wrap instead of overflowing.
    std::uint32_t wrapped = 0;
    // The expected value applies the lower-case digit rule, code − 87, to the byte 0xFF, 255 − 87
    // = 168, in unsigned arithmetic where eight steps of × 16 wrap modulo 2^32.
    for (int i = 0; i < 8; ++i)
        wrapped = wrapped * 16u + (0xFFu - 87u);
    EXPECT_EQ(HexToInt("\xff\xff\xff\xff\xff\xff\xff\xff", 8), static_cast<int>(wrapped));
}

// The top digit checks the three length digits: their sum mod 16, negated mod 16. For 0x3E, 0 + 3
// + 14 = 17 gives 1 and 16 − 1 = 15, F; for 0xFFF, 45 mod 16 = 13 gives 3; a zero sum stays 0.
TEST(TildeFrame, LengthField) {
    EXPECT_EQ(DVEquipment::LengthField(0), "0000");
    EXPECT_EQ(DVEquipment::LengthField(2), "E002");
    EXPECT_EQ(DVEquipment::LengthField(0x3E), "F03E");
    EXPECT_EQ(DVEquipment::LengthField(0x010), "F010");
    EXPECT_EQ(DVEquipment::LengthField(0xFFF), "3FFF");
}

// The result ends just after the last CR and the buffer is ended there with a NUL. One character
// in front of the '~' is dropped and the frame moved to the start, but two are kept, and a frame
// without '~' stays whole.
TEST(TildeFrame, FinishFrameCutsAfterTheLastCrAndDropsOneStrayCharacter) {
    const struct {
        const char* in;
        int received;
        const char* out;
        int length;
    } cases[] = {
        {"~0001\r", 6, "~0001\r", 6}, {"~0001\rAB", 8, "~0001\r", 6}, {"~01\r02\rX", 8, "~01\r02\r", 7},
        {"x~01\r", 5, "~01\r", 4},    {"xy~01\r", 6, "xy~01\r", 6},   {"\r", 1, "\r", 1},
        {"x\r", 2, "x\r", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char buffer[32] = {};
        // memcpy leaves out the terminator, so the zero fill is what ends the input.
        std::memcpy(buffer, c.in, std::strlen(c.in));
        EXPECT_EQ(DVEquipment::FinishFrame(buffer, c.received, '~'), c.length);
        EXPECT_STREQ(buffer, c.out);
    }
}

TEST(InfoViewBounds, EveryReadStaysInsideTheAnswer) {
    // The answer is '~', VER 00, ADR 01, CID1 90, CID2 00, LENGTH F010, 16 INFO characters, CHKSUM
    // FA89 and CR: 1 + 8 + 4 + 16 + 4 + 1 = 34 bytes.
    const char answer[] = "~00019000F0100140000007640000FA89\r";
    const int length = 34;
    InfoView info = InfoView::OfTildeAnswer(answer, length);
    ASSERT_TRUE(info.valid());
    EXPECT_EQ(info.size(), 16u);
    EXPECT_EQ(info.byteCount(), 8u);
    EXPECT_EQ(info.byteAt(0), 0x01);
    EXPECT_EQ(info.byteAt(7), 0x00);
    // Index 8 is past the eight bytes; SIZE_MAX / 2 + 1 is the smallest index whose double wraps
    // to 0 in size_t, and it too reads nothing.
    EXPECT_FALSE(info.byteAt(8));
    EXPECT_FALSE(info.byteAt(SIZE_MAX / 2 + 1));
    // 10 + 7 = 17 passes the 16 INFO characters, and SIZE_MAX + 2 wraps to 1 yet is refused.
    EXPECT_FALSE(info.chars(10, 7));
    EXPECT_FALSE(info.chars(SIZE_MAX, 2));
    EXPECT_EQ(info.chars(8, 8), "07640000");
    std::uint8_t bytes[8] = {};
    // Bytes 4 to 7 are characters 8 to 15, "07640000", so the first copied byte is 0x07; starting
    // at 5 would need byte 8.
    EXPECT_TRUE(info.copyBytes(4, 4, bytes));
    EXPECT_EQ(bytes[0], 0x07);
    EXPECT_FALSE(info.copyBytes(5, 4, bytes));
    EXPECT_FALSE(info.copyBytes(SIZE_MAX, 2, bytes));

    // The length field may not promise more than arrived.
    EXPECT_FALSE(InfoView::OfTildeAnswer(answer, 33).valid());
    EXPECT_FALSE(InfoView::OfTildeAnswer("~0000\r", 6).valid());
    // LENGTH 0FFF promises 4095 INFO characters in an 18-byte answer.
    EXPECT_FALSE(InfoView::OfTildeAnswer("~000190000FFF0000\r", 18).valid());
    EXPECT_FALSE(InfoView::OfTildeAnswer("~00019000 ZZZ0000\r", 18).valid()) << "junk LENID";
    // LENGTH 0000 with its CHKSUM makes a valid answer with an empty INFO.
    EXPECT_TRUE(InfoView::OfTildeAnswer("~000190000000FDB2\r", 18).valid());
    EXPECT_EQ(InfoView::OfTildeAnswer("~000190000000FDB2\r", 18).size(), 0u);
    InfoView empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_FALSE(empty.byteAt(0));
    EXPECT_FALSE(empty.has(0, 0));
}

// The tested codes 0 to 10 give "R:" and a return text, those from 11 to 31 a text without the
// prefix, 160 the CustomErrorText, and the others tried, 32, 33, 239 and negatives, the "R:" form
// of RtnTexts[7].
TEST(ErrorText, TheNumberingAndItsTexts) {
    CustomErrorText = "第3组数据个数不对";
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "R:正常"},
        {4, "R:无效数据"},
        {10, "R:操作越权"},
        {11, "设备未应答"},
        {12, "收到MODEM回显数据"},
        {13, "数据校验错误"},
        {14, "未收到结束符"},
        {16, "数据包头不正确"},
        {17, "数据长度越界"},
        {20, "设备地址错"},
        {22, "初始化串口错"},
        {23, "串口发送数据出错"},
        {26, "ZRU应答:操作不成功！"},
        {28, "不支持此项操作"},
        {31, "EPROM写入失败"},
        {32, "R:其它错误"},
        {33, "R:其它错误"},
        {160, "第3组数据个数不对"},
        {239, "R:其它错误"},
        {-1, "R:其它错误"},
        {-100000, "R:其它错误"},
    };
    SampleBase base;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        base.SetError(c.code);
        EXPECT_EQ(base.GetErrorText(), c.text);
    }
    // ErrorTexts does hold entries 32 and 33, which codes 32 and 33 still do not reach.
    EXPECT_STREQ(ErrorTexts[33], "GUX采集失败");
    EXPECT_STREQ(ErrorTexts[32], "JOQ信号量大于600个");
    EXPECT_STREQ(RtnTexts[0], "正常");
    EXPECT_STREQ(RtnTexts[7], "其它错误");
}

TEST(DeviceObject, ConstructedState) {
    SampleBase base;
    EXPECT_EQ(base.GetTypeName(), "");
    EXPECT_EQ(base.GetAddress(), -1);
    EXPECT_EQ(base.GetPort(), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(base.Reserved(), 0);
    // SetError returns false while still storing the code.
    EXPECT_FALSE(base.SetError(5));
    EXPECT_EQ(base.GetError(), 5);
    base.SetAddress(300);
    EXPECT_EQ(base.GetAddress(), 300) << "SetAddress does not check";

    DVEquipment equipment;
    EXPECT_EQ(equipment.GetTypeName(), "DVEquipment");
    EXPECT_EQ(equipment.GetKind(), 100);
    EXPECT_EQ(equipment.GetChannelCount(), 39);
    EXPECT_EQ(equipment.GetCurrentIndex(), 0);
    EXPECT_EQ(equipment.GetVer(), 0);
    EXPECT_EQ(equipment.GetCid1(), 0x90);
    EXPECT_EQ(equipment.GetFirmwareVersion(), 0.0f);
    EXPECT_STREQ(equipment.GetRecvBuffer(), "");
    equipment.SetVer(0x20);
    EXPECT_EQ(equipment.GetVer(), 0x20);
}

TEST(Records, LayoutAndDefaults) {
    // Float 0 starts at byte 7, so eight floats end at 7 + 8 × 4 = 39.
    static_assert(sizeof(ChannelRecord) == 39);
    static_assert(sizeof(SwitchRecord) == 3);
    ChannelRecord channel;
    EXPECT_EQ(channel.type, 1);
    EXPECT_EQ(channel.subtype, 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(channel.FloatAt(k), 0.0f);
    channel.SetValue(12.5f);
    channel.SetFloat(7, -3.0f);
    // Index 8 lies past the eight floats: SetFloat ignores it and FloatAt, as at −1, reads 0.
    channel.SetFloat(8, 99.0f);
    EXPECT_EQ(channel.FloatAt(0), 12.5f);
    EXPECT_EQ(channel.FloatAt(7), -3.0f);
    EXPECT_EQ(channel.FloatAt(8), 0.0f);
    EXPECT_EQ(channel.FloatAt(-1), 0.0f);
    // The clipboard copies the record as 39 bytes: float 0 starts at byte 7.
    unsigned char bytes[39];
    std::memcpy(bytes, &channel, sizeof bytes);
    float first;
    std::memcpy(&first, bytes + 7, 4);
    EXPECT_EQ(first, 12.5f);

    SwitchRecord sw;
    EXPECT_EQ(sw.type, 1);
    EXPECT_EQ(sw.subtype, 1);
    EXPECT_EQ(sw.status, 0);
    sw.SetStatus(2);
    EXPECT_EQ(sw.status, 2);
}
