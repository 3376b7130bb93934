// The title pipeline gives the results it gave when the digests were recorded: 100,000
// titles of a fixed corpus, hashed in blocks of 1000 (a difference names its block).

#include "title_corpus.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t SEED = 19;
constexpr int TITLES = 100000;
constexpr int BLOCK = 1000;

TEST(TitleDifferential, ResultsEqualTheRecordedOnes) {
    QFile file(QStringLiteral(KESTROVA_TEST_DATA_DIR "/intake/title_digests.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing " << file.fileName().toStdString();
    const QList<QByteArray> recorded = file.readAll().trimmed().split('\n');
    const std::vector<QByteArray> now = kestrova::test::title_digests(SEED, TITLES, BLOCK);
    ASSERT_EQ(std::size_t(recorded.size()), now.size());
    kestrova::test::TitleCorpus corpus(SEED);
    for (std::size_t b = 0; b < now.size(); ++b) {
        QString first;
        for (int i = 0; i < BLOCK; ++i) {
            const QString t = corpus.next();
            if (i == 0) first = t;
        }
        EXPECT_EQ(now[b], recorded[qsizetype(b)].trimmed())
            << "titles " << b * BLOCK << " to " << (b + 1) * BLOCK - 1 << " (the first: \"" << first.toStdString()
            << "\") give other results";
    }
}

}  // namespace
