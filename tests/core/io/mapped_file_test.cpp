#include "core/io/mapped_file.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using kestrova::MappedFile;
using kestrova::test::TempDir;

namespace {

const std::size_t PAGE = std::size_t(sysconf(_SC_PAGESIZE));

}  // namespace

TEST(MappedFile, ShowsTheWholeFileWithZerosBehindIt) {
    TempDir dir;
    const QByteArray bytes = QByteArray("{\"a\": 1}").repeated(1000);
    const QString path = dir.write(QStringLiteral("f.json"), bytes);
    const auto mapped = MappedFile::open(path, 64);
    ASSERT_TRUE(mapped.has_value());
    ASSERT_EQ(mapped->bytes().size(), std::size_t(bytes.size()));
    EXPECT_EQ(QByteArray(mapped->bytes().data(), qsizetype(mapped->bytes().size())), bytes);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(mapped->bytes().data()[bytes.size() + qsizetype(i)], '\0');
}

// Sizes whose last page has no room for the padding are left to the ordinary read.
TEST(MappedFile, RefusesWhatItCannotPad) {
    TempDir dir;
    EXPECT_FALSE(MappedFile::open(dir.file(QStringLiteral("missing")), 64).has_value());
    EXPECT_FALSE(MappedFile::open(dir.write(QStringLiteral("empty"), QByteArray()), 64).has_value());
    EXPECT_FALSE(MappedFile::open(dir.path(), 64).has_value());  // a folder
    EXPECT_FALSE(MappedFile::open(dir.write(QStringLiteral("page"), QByteArray(qsizetype(PAGE), 'x')), 64).has_value());
    EXPECT_FALSE(
        MappedFile::open(dir.write(QStringLiteral("nearly"), QByteArray(qsizetype(PAGE - 63), 'x')), 64).has_value());
    EXPECT_TRUE(MappedFile::open(dir.write(QStringLiteral("room"), QByteArray(qsizetype(PAGE - 64), 'x')), 64).has_value());
    EXPECT_TRUE(MappedFile::open(dir.write(QStringLiteral("one"), QByteArray("x")), 64).has_value());
}

// Another program truncating the file while it is read: the read stops instead of the
// process dying, and a guarded read afterwards works again.
TEST(MappedFile, TruncatedWhileReadIsReportedNotFatal) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("big"), QByteArray(qsizetype(PAGE * 8 + 100), 'x'));
    const auto mapped = MappedFile::open(path, 64);
    ASSERT_TRUE(mapped.has_value());
    QFile shrink(path);
    ASSERT_TRUE(shrink.resize(10));
    volatile char last = 0;
    const bool finished = mapped->read_guarded([&] {
        for (std::size_t i = 0; i < mapped->bytes().size(); i += PAGE) last = mapped->bytes()[i];
        last = mapped->bytes().back();
    });
    EXPECT_FALSE(finished);

    const QString other = dir.write(QStringLiteral("other"), QByteArray("abc"));
    const auto fine = MappedFile::open(other, 64);
    ASSERT_TRUE(fine.has_value());
    char first = 0;
    EXPECT_TRUE(fine->read_guarded([&] { first = fine->bytes()[0]; }));
    EXPECT_EQ(first, 'a');
}

TEST(MappedFile, ExceptionsPassThroughTheGuard) {
    TempDir dir;
    const auto mapped = MappedFile::open(dir.write(QStringLiteral("f"), QByteArray("abc")), 64);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_THROW(mapped->read_guarded([] { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_TRUE(mapped->read_guarded([] {}));
}
