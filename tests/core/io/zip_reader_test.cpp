#include "core/io/zip_reader.h"

#include "core/intake/zip_builder.h"
#include "core/io/error.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using kestrova::Error;
using kestrova::ZipReader;
using kestrova::test::TempDir;
using kestrova::test::write_zip;
using ::testing::HasSubstr;

namespace {

template <class Fn>
void expect_failure(Fn fn, const char* kind, const char* text) {
    try {
        fn();
        ADD_FAILURE() << "no failure, expected " << kind;
    } catch (const Error& e) {
        EXPECT_EQ(e.kind().toStdString(), kind) << e.message().toStdString();
        EXPECT_THAT(e.message().toStdString(), HasSubstr(text));
    }
}

void put_le32(QByteArray& bytes, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

class ZipReaderTest : public ::testing::Test {
protected:
    QByteArray archive(bool store = false) {
        const QString path = dir.file("a.zip");
        write_zip(path, {{"a.txt", "hello"}, {"dir/b.bin", QByteArray(100000, 'b')}}, store);
        return TempDir::read(path);
    }
    TempDir dir;
};

TEST_F(ZipReaderTest, ReadsEntriesFromFileAndMemory) {
    const QByteArray bytes = archive();
    const QString path = dir.write("copy.zip", bytes);
    for (const ZipReader& zip : {ZipReader::open(path), ZipReader::from_data(bytes)}) {
        EXPECT_EQ(zip.entry_count(), 2);
        EXPECT_EQ(zip.names(), (QStringList{"a.txt", "dir/b.bin"}));
        EXPECT_TRUE(zip.contains("a.txt"));
        EXPECT_FALSE(zip.contains("A.TXT"));
        EXPECT_EQ(zip.read("a.txt", 5), "hello");  // exactly at the bound
        EXPECT_EQ(zip.read("dir/b.bin", 100000), QByteArray(100000, 'b'));
        expect_failure([&] { zip.read("missing", 10); }, "ZipError", "missing");
    }
}

TEST_F(ZipReaderTest, StreamsInChunks) {
    const ZipReader zip = ZipReader::from_data(archive());
    auto entry = zip.open_entry("dir/b.bin", 1 << 20);
    QByteArray chunk, all;
    int chunks = 0;
    while (entry.read_chunk(chunk, 4096)) {
        EXPECT_LE(chunk.size(), 4096);
        all += chunk;
        ++chunks;
    }
    EXPECT_EQ(all.size(), 100000);
    EXPECT_GE(chunks, 25);
    EXPECT_EQ(entry.bytes_read(), 100000);
    EXPECT_FALSE(entry.read_chunk(chunk));
}

TEST_F(ZipReaderTest, DeclaredSizeBeyondTheBoundFailsAtOnce) {
    const ZipReader zip = ZipReader::from_data(archive());
    expect_failure([&] { zip.read("a.txt", 4); }, "SizeLimitError", "a.txt");
    expect_failure([&] { zip.open_entry("dir/b.bin", 99999); }, "SizeLimitError", "dir/b.bin");
}

TEST_F(ZipReaderTest, UnderstatedSizeIsCaughtWhileInflating) {
    // Claim that b.bin inflates to 1000 bytes, in the local and the central header.
    QByteArray bytes = archive();
    const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4), bytes.indexOf("a.txt") + 1);
    const qsizetype central = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(local, 0);
    ASSERT_GT(central, 0);
    put_le32(bytes, local + 22, 1000);
    put_le32(bytes, central + 24, 1000);
    const ZipReader zip = ZipReader::from_data(bytes);
    expect_failure([&] { zip.read("dir/b.bin", 50000); }, "SizeLimitError",
                   "The part \"dir/b.bin\" inflates to more than 50000 bytes");
}

TEST_F(ZipReaderTest, CorruptDataFailsTheCrcCheck) {
    QByteArray bytes = archive(true);
    const qsizetype at = bytes.indexOf("hello");
    ASSERT_GT(at, 0);
    bytes[at] = 'j';
    const ZipReader zip = ZipReader::from_data(bytes);
    expect_failure([&] { zip.read("a.txt", 100); }, "ZipError", "a.txt");
}

TEST_F(ZipReaderTest, OpenFailures) {
    expect_failure([&] { ZipReader::open(dir.file("none.zip")); }, "FileError", "none.zip");
    expect_failure([&] { ZipReader::open(dir.path()); }, "FileError", "folder");
    expect_failure([&] { ZipReader::open(dir.write("text.zip", "just text")); }, "ZipError", "not a ZIP archive");
    const QByteArray bytes = archive();
    expect_failure([&] { ZipReader::from_data(bytes.left(bytes.size() - 30)); }, "ZipError", "not a ZIP archive");
    expect_failure([&] { ZipReader::from_data(bytes, 1); }, "SizeLimitError", "2 entries");
}

}  // namespace
