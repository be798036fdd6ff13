/*
 * Drives the VOT-1 collector over the QDL-3 link: a protocol version that picks the CID1, two-step
 * output control in the "~" frame, and the "~M" block frames that carry the configuration block
 * and the switching block. Every block read and write goes through SendBlockRequest, which builds
 * sendText and writes it, then ReadBlock or WriteBlock, which take the answer from recvBuffer and
 * judge it. ReadBlock accepts a frame only when its length and CHKSUM both fit the expected block,
 * and only then are its characters decoded into configFloats, configBytes or the caller's string.
 */
#include "devices/VOT1.h"

#include <cstdio>
#include <string_view>

DVVOT1* VOT1Device = nullptr;

// ---- DVVOT1 -------------------------------------------------------------------

DVVOT1::DVVOT1() {
    // Matches the default version 3, so a device used before SetVersion already speaks with CID1
    // 0x90.
    cid1 = 0x90;
}

bool DVVOT1::SetVersion(int value) {
    version = value;
    // Any value is accepted and the call always succeeds: 2 gives 0x41, 3 or 4 gives 0x90.
    cid1 = value >= 3 ? 0x90 : 0x41;
    return true;
}

bool DVVOT1::ControlOutput(int channel, int action, int) {
    if (!InByteRange(channel) || action < 0 || action > 9) return NotSupported();
    char text[32];
    // With address 1, CID1 0x90, channel 5 and action 2 the text is "~00019065D003052".
    std::snprintf(text, sizeof text, "~00%02X%02X65D003%02X%d", unsigned(address) & 0xFFu, unsigned(cid1),
                  unsigned(channel), action);
    sendText = text;
    // The second step goes out only when the first exchange succeeded.
    if (!ExchangePrepared()) return false;
    std::snprintf(text, sizeof text, "~00%02X%02X65F001O", unsigned(address) & 0xFFu, unsigned(cid1));
    sendText = text;
    return ExchangePrepared();
}

std::size_t DVVOT1::ConfigBlockChars() const {
    if (version == 1) return Version1Floats * FloatChars;
    // Versions 2 and 3 have the same block size, although only version 2 stores the bytes on a
    // read.
    return ConfigFloatCount * FloatChars + 2 * ConfigByteCount;
}

bool DVVOT1::SendBlockRequest(char command, const std::string& block) {
    sendText = "~M";
    sendText += command;
    if (!block.empty()) {
        sendText += block;
        char sum[8];
        // The sum covers the text built so far, so it is taken before the CR is appended; an empty
        // block, as in every read, gets no CHKSUM.
        std::snprintf(sum, sizeof sum, "%04X",
                      unsigned(CalcChecksum(sendText.data(), static_cast<int>(sendText.size()))));
        sendText += sum;
    }
    sendText += '\r';
    return WriteRequest();
}

bool DVVOT1::ReadBlock(char command, std::size_t blockChars) {
    if (!SendBlockRequest(command, {})) return false;
    // A negative length is a frame that ended without its CR.
    const int length = ReceiveFrame(RecvBufferSize, DefaultIdleTicks);
    if (length < 0) return RefuseAnswer(err::NoEnd);
    if (length == 0) return RefuseAnswer(err::NoAnswer);
    if (sendText == recvBuffer) return RefuseAnswer(err::ModemEcho);
    // The block, its CHKSUM and the CR must all have arrived.
    const std::size_t sumPos = VOT1BlockFrame::BlockPos + blockChars;
    // For the 26-character switching block, sumPos is 29 and the frame is 3 + 26 + 4 + 1 = 34
    // characters.
    const std::size_t frameChars = sumPos + VOT1BlockFrame::ChecksumChars + 1;
    // Checked before the CHKSUM so that its four characters at sumPos have been received.
    if (static_cast<std::size_t>(length) < frameChars) return RefuseAnswer(err::LengthOutOfRange);
    if (HexToInt(recvBuffer + sumPos, VOT1BlockFrame::ChecksumChars) !=
        CalcChecksum(recvBuffer, static_cast<int>(sumPos)))
        return RefuseAnswer(err::BadChecksum);
    // A frame that is longer is another block's (or another request's).
    if (static_cast<std::size_t>(length) != frameChars) return RefuseAnswer(err::AnswerMismatch);
    return true;
}

bool DVVOT1::WriteBlock(char command, const std::string& block) {
    if (!SendBlockRequest(command, block)) return false;
    const int length = ReceiveFrame(RecvBufferSize, DefaultIdleTicks);
    // A negative length is not refused here: an answer without its CR is still looked at.
    if (length == 0) return RefuseAnswer(err::NoAnswer);
    if (sendText == recvBuffer) return RefuseAnswer(err::ModemEcho);
    // Only the first three characters count; an acceptance without its CR
    // is still an acceptance.
    const std::string_view answer(recvBuffer, static_cast<std::size_t>(length < 0 ? -length : length));
    if (answer.substr(0, 3) == VOT1BlockFrame::Accepted) return true;
    if (answer.substr(0, 3) == VOT1BlockFrame::Refused) return SetError(err::DeviceInvalidData);
    return RefuseAnswer(err::DeviceOther);
}

bool DVVOT1::ReadConfigBlock() {
    if (!ReadBlock(VOT1BlockFrame::ReadConfig, ConfigBlockChars())) return false;
    const std::string_view block(recvBuffer + VOT1BlockFrame::BlockPos, ConfigBlockChars());
    const int floats = version == 1 ? Version1Floats : ConfigFloatCount;
    for (int k = 0; k < floats; ++k)
        configFloats[k] = DecodeFloat(block.substr(k * FloatChars, FloatChars));
    // At version 3 the bytes arrive in the block but configBytes keeps its values.
    if (version == 2) {
        const std::size_t first = ConfigFloatCount * FloatChars;
        for (int j = 0; j < ConfigByteCount; ++j)
            configBytes[j] = HexToByte(block[first + 2 * j], block[first + 2 * j + 1]);
    }
    return true;
}

bool DVVOT1::WriteConfigBlock() {
    std::string block;
    const int floats = version == 1 ? Version1Floats : ConfigFloatCount;
    for (int k = 0; k < floats; ++k)
        block += EncodeFloatHex(configFloats[k]);
    // Versions 2 and 3 both send whatever configBytes holds.
    if (version != 1) block += BytesToHex(configBytes, ConfigByteCount);
    return WriteBlock(VOT1BlockFrame::WriteConfig, block);
}

bool DVVOT1::ReadShiftBlock(std::string& block) {
    if (!ReadBlock(VOT1BlockFrame::ReadShift, VOT1ShiftBlock::Chars)) return false;
    block.assign(recvBuffer + VOT1BlockFrame::BlockPos, VOT1ShiftBlock::Chars);
    return true;
}

bool DVVOT1::WriteShiftBlock(const std::string& block) {
    // Both checks come before SendBlockRequest, so a bad block sends nothing.
    if (block.size() != VOT1ShiftBlock::Chars || !IsHexText(block)) return SetError(err::DataFormat);
    return WriteBlock(VOT1BlockFrame::WriteShift, block);
}
