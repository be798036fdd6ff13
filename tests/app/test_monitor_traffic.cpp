// The port monitor under a long run of real exchanges: every frame the frame
// engine sends and receives on a pseudo-terminal shows in its own memo, in
// order and whole, while the monitor draws in batches.
#include "DeviceFixture.h"

#include "comm/Commview1.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <atomic>

namespace {

using MonitorTraffic = DeviceFixture;

// The bytes of dump lines, read back from their hex columns.
std::string bytesOfDump(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines)
        for (std::size_t at = 0; at + 3 <= 48 && at + 2 <= line.size(); at += 3) {
            if (line[at] == ' ') break; // past the line's last byte
            bytes += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
        }
    return bytes;
}

TEST_F(MonitorTraffic, EveryFrameOfALongRunShowsInOrderInItsDirection) {
    constexpr int Exchanges = 2000;
    std::atomic<int> answered{0};
    // Each answer carries its number, so order and loss both show.
    sim->on(0x4F, [&](const sim::TildeSim::Request&) {
        const int n = answered++;
        return sim::TildeSim::Reply::Ok({static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    });
    CommView->show();
    ASSERT_TRUE(form->BeginComm(nullptr, &device));
    for (int i = 0; i < Exchanges; ++i)
        ASSERT_TRUE(device.Probe()) << i << ": " << device.GetErrorText();
    form->EndComm();

    // Sent: exactly the requests the device received, frame after frame.
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(Exchanges));
    std::vector<std::string> sentLines;
    for (const auto& r : requests) {
        const auto lines =
            CommViewDumpLines(reinterpret_cast<const std::uint8_t*>(r.raw.data()), r.raw.size());
        sentLines.insert(sentLines.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(TCommView::MemoLines(CommView->Memo1), sentLines);
    EXPECT_EQ(CommView->Label1->text(), QString::fromUtf8("发送:") +
                                            QString::number(requests.back().raw.size()) +
                                            QString::fromUtf8("字节"));

    // Received: the answers, numbered 0 to 1999 in turn, each its own dump.
    const std::vector<std::string> received = TCommView::MemoLines(CommView->Memo2);
    const std::string bytes = bytesOfDump(received);
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t cr = bytes.find('\r', at);
        ASSERT_NE(cr, std::string::npos) << "a frame cut short at " << at;
        frames.push_back(bytes.substr(at, cr + 1 - at));
        at = cr + 1;
    }
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(Exchanges));
    std::vector<std::string> receivedLines;
    for (int n = 0; n < Exchanges; ++n) {
        const std::string& f = frames[static_cast<std::size_t>(n)];
        ASSERT_EQ(f.front(), '~') << n;
        char info[8];
        std::snprintf(info, sizeof info, "%04X", n);
        // "~", VER, ADR, CID1, RTN and LENGTH come first: 13 characters.
        EXPECT_EQ(f.substr(13, 4), info) << "answer " << n << " is " << f;
        const auto lines = CommViewDumpLines(reinterpret_cast<const std::uint8_t*>(f.data()), f.size());
        receivedLines.insert(receivedLines.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(received, receivedLines) << "each answer starts its own lines";
    EXPECT_EQ(CommView->Label2->text(),
              QString::fromUtf8("接收:") + QString::number(frames.back().size()) + QString::fromUtf8("字节"));
}

} // namespace
