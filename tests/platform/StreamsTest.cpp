#include "Classes.h"
#include "Exceptions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Streams, MemoryStreamReadsShortAndSeeksPastTheEnd)
{
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    s.SetPosition(4);
    char buffer[8] = {};
    EXPECT_EQ(s.Read(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(s.Seek(10, soBeginning), 10);
    EXPECT_EQ(s.Read(buffer, 1), 0);
    EXPECT_EQ(s.Remaining(), 0);
    s.SetPosition(5);
    EXPECT_THROW(s.ReadBuffer(buffer, 2), EReadError);
    s.Seek(-2, soEnd);
    EXPECT_EQ(s.Position(), 4);
}

TEST(Streams, WritingPastTheEndFillsTheGapWithZeros)
{
    TMemoryStream s;
    s.Seek(3, soBeginning);
    s.WriteBuffer("x", 1);
    ASSERT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Data()[0], 0);
    EXPECT_EQ(s.Data()[3], 'x');
}

TEST(Streams, FileStreamBuffersReadsWritesAndSeeks)
{
    kvtest::TempDir dir;
    std::string name = dir.File("data.bin");
    {
        TFileStream out(name, fmCreate);
        for (int i = 0; i < 100000; ++i) {
            uint8_t b = uint8_t(i * 7);
            out.WriteBuffer(&b, 1);
        }
        out.Seek(10, soBeginning);
        out.WriteBuffer("Z", 1);
    }
    TFileStream in(name, fmOpenRead);
    EXPECT_EQ(in.Size(), 100000);
    uint8_t b = 0;
    in.Seek(99999, soBeginning);
    in.ReadBuffer(&b, 1);
    EXPECT_EQ(b, uint8_t(99999 * 7));
    in.SetPosition(10);
    in.ReadBuffer(&b, 1);
    EXPECT_EQ(b, 'Z');
    std::vector<uint8_t> all(100001);
    in.SetPosition(0);
    EXPECT_EQ(in.Read(all.data(), int64_t(all.size())), 100000);
    EXPECT_EQ(all[70000], uint8_t(70000 * 7));
    EXPECT_THROW(TFileStream(dir.File("missing"), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);
}

TEST(Streams, FailedAtomicSaveKeepsTheOldFile)
{
    kvtest::TempDir dir;
    std::string name = dir.File("keep.txt");
    kvtest::WriteFile(name, {'o', 'l', 'd'});
    EXPECT_THROW(SaveFileAtomically(name,
                                    [](TStream& out) {
                                        out.WriteBuffer("new", 3);
                                        throw EWriteError("disk full");
                                    }),
                 EWriteError);
    EXPECT_EQ(kvtest::ReadFile(name), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(kvtest::ListFiles(dir.Path()).size(), 1u) << "the temporary file must be removed";
    SaveFileAtomically(name, [](TStream& out) { out.WriteBuffer("new", 3); });
    EXPECT_EQ(kvtest::ReadFile(name), (std::vector<uint8_t>{'n', 'e', 'w'}));
}
