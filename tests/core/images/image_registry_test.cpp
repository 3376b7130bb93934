/*
 * Runs image preparation and result recording against a registry file in a temporary cache folder,
 * then checks the JSON left on disk. A test usually prepares one small photo, records accepted or
 * rejected verdicts for named destinations, and prepares again to see whether the earlier output
 * is reused. The two calls share state only through that file, keyed by the source fingerprint, so
 * tests can also rewrite it between calls to simulate damage. The cache location comes from an
 * environment variable and the time from a fixed clock, which makes paths and timestamps
 * predictable.
 */
#include "core/images/image_pipeline.h"
#include "core/images/image_registry.h"

#include "core/io/atomic_file.h"
#include "core/io/clock.h"
#include "image_fixtures.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Fails the running test on any request, because the photo is a local file and preparing it has no
// reason to reach the network. The empty response lets the code under test carry on after the
// failure is noted.
class NoNetwork : public HttpClient {
public:
    HttpResponse send(const HttpRequest&) override {
        ADD_FAILURE() << "unexpected download";
        return {};
    }
};

class ImageRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The image library is initialised before the first preparation. The photo is a solid 50
        // by 40 JPEG, which is where the width and height expected in the tests come from.
        test::init_vips();
        photo = tmp.write(QStringLiteral("src/photo.jpg"), test::jpeg_bytes(test::solid(50, 40, {1, 2, 3})));
    }

    QString cache() const { return tmp.file(QStringLiteral("cache")); }
    QString registry_file() const { return QDir(cache()).filePath(QStringLiteral("accepted_transformations.json")); }
    // Reads the file afresh on each call, so a test sees what was really written. Text that does
    // not parse, or whose top level is not an object, comes back as an empty object.
    QJsonObject registry() const {
        return QJsonDocument::fromJson(TempDir::read(registry_file())).object();
    }
    // Gives an empty object when the fingerprint has no entry, so later value checks fail by
    // comparison rather than by crashing.
    QJsonObject entry(const PreparedImage& p) const { return registry().value(p.source_fingerprint).toObject(); }
    PreparedImage prepare(const QString& destination = {}) { return prepare_image(photo, destination, net); }

    // Declaration order matters here: env takes its path from tmp and clock_guard refers to fixed,
    // so each must be built after the member it uses. Destruction runs in reverse, which removes
    // the guards before the things they point at.
    TempDir tmp;
    ScopedEnv env{"KESTROVA_PUBLIC_IMAGE_CACHE", tmp.file(QStringLiteral("cache")).toUtf8()};
    FixedClock fixed{QDateTime(QDate(2025, 3, 4), QTime(17, 5, 9), Qt::UTC)};
    ScopedClock clock_guard{fixed};
    NoNetwork net;
    QString photo;
};

TEST_F(ImageRegistryTest, PreparationWritesTheFullEntry) {
    const PreparedImage p = prepare(QStringLiteral("Main Website"));
    const QJsonObject e = entry(p);
    EXPECT_EQ(e.value("source_fingerprint").toString(), p.source_fingerprint);
    EXPECT_EQ(e.value("source_reference").toString(), photo);
    EXPECT_EQ(e.value("output_path").toString(), p.output_path);
    EXPECT_EQ(e.value("output_mime").toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(e.value("output_size").toInteger(), p.output_size);
    EXPECT_EQ(e.value("width").toInt(), 50);
    EXPECT_EQ(e.value("height").toInt(), 40);
    EXPECT_EQ(e.value("strategy").toString(), p.strategy);
    // The key is the destination in lower case, so "Main Website" is stored as "main website".
    EXPECT_EQ(e.value("destination_key").toString(), QStringLiteral("main website"));
    // Comparing whole QJsonValue objects checks the type too. With toBool() or toInt() an absent
    // member would also read as false or 0 and pass.
    EXPECT_EQ(e.value("reused_accepted_transform"), QJsonValue(false));
    EXPECT_EQ(e.value("declared_mime").toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(e.value("detected_mime").toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(e.value("accepted_count"), QJsonValue(0));
    EXPECT_EQ(e.value("failed_count"), QJsonValue(0));
    EXPECT_EQ(e.value("destination_results"), QJsonValue(QJsonObject()));
    EXPECT_EQ(e.value("last_result").toString(), QStringLiteral("prepared"));
    EXPECT_EQ(e.value("updated_at").toString(), QStringLiteral("2025-03-04T17:05:09+00:00"));
    // The checks above name exactly 17 members, so this count rules out any additional one. A new
    // registry member has to be added both here and to the list.
    EXPECT_EQ(e.size(), 17);
    EXPECT_FALSE(QFile::exists(QDir(cache()).filePath(QStringLiteral("accepted_transformations.tmp"))));
}

TEST_F(ImageRegistryTest, FileIsSortedIndentedJsonWithIntegers) {
    const PreparedImage p = prepare();
    const QByteArray text = TempDir::read(registry_file());
    // Members are sorted by name with two spaces of indent per level, so accepted_count opens the
    // entry and width, checked next, closes it.
    EXPECT_TRUE(text.startsWith("{\n  \"" + p.source_fingerprint.toLatin1() + "\": {\n    \"accepted_count\": 0,\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\n    \"width\": 50\n  }\n}")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"destination_results\": {},"));

    // Entries of other fingerprints and unknown members are kept, members stay sorted.
    QJsonObject reg = registry();
    // The foreign entry mixes a fraction, an integer and a string, with its members given out of
    // order. After the rewrite 1.5 must stay a fraction, 1 must not gain a decimal part, and alpha
    // must come before zeta.
    reg.insert(QStringLiteral("0000"), QJsonObject{{"zeta", 1.5}, {"alpha", QJsonArray{1, "x"}}});
    QFile f(registry_file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Qt's own writer indents by four spaces, so the two-space text expected below can only come
    // from a full rewrite by record_image_result.
    f.write(QJsonDocument(reg).toJson());
    f.close();
    record_image_result(p, true, QStringLiteral("Shop"));
    const QByteArray after = TempDir::read(registry_file());
    EXPECT_TRUE(after.startsWith("{\n  \"0000\": {\n    \"alpha\": [\n      1,\n      \"x\"\n    ],\n    \"zeta\": 1.5\n  },\n"))
        << after.toStdString();
}

TEST_F(ImageRegistryTest, ReusesWhatTheSameDestinationAccepted) {
    const PreparedImage first = prepare(QStringLiteral("Main Website"));
    record_image_result(first, true, QStringLiteral("Main Website"), QStringLiteral("POST /media -> 201"));
    const QByteArray registry_before = TempDir::read(registry_file());

    // Case and the number of spaces differ from the accepted name, yet both reduce to the key
    // "main website", and that key decides the match.
    const PreparedImage reused = prepare(QStringLiteral("main   website"));
    EXPECT_TRUE(reused.reused_accepted_transform);
    EXPECT_EQ(reused.output_path, first.output_path);
    EXPECT_EQ(reused.output_mime, first.output_mime);
    EXPECT_EQ(reused.output_size, first.output_size);
    EXPECT_EQ(reused.width, 50);
    EXPECT_EQ(reused.height, 40);
    EXPECT_EQ(reused.strategy, first.strategy);
    EXPECT_EQ(reused.destination_key, QStringLiteral("main website"));
    // The clock stands still, so an unchanged timestamp would prove nothing. A rewrite would show
    // in last_result, which a preparation sets to "prepared" while the recorded verdict left
    // "accepted".
    EXPECT_EQ(TempDir::read(registry_file()), registry_before) << "reuse writes nothing";

    // No destination: anything any destination accepted is reused.
    EXPECT_TRUE(prepare().reused_accepted_transform);
    // Another destination normalises again.
    const PreparedImage other = prepare(QStringLiteral("Back Office"));
    EXPECT_FALSE(other.reused_accepted_transform);
    EXPECT_EQ(entry(other).value("last_result").toString(), QStringLiteral("prepared"));
    EXPECT_EQ(entry(other).value("accepted_count"), QJsonValue(1)) << "counters carried over";
    EXPECT_TRUE(entry(other).value("destination_results").toObject().contains("main website"));
    // A new preparation keeps the counters and the per-destination results but drops the details
    // of the last verdict, since they no longer belong to the current last_result.
    EXPECT_FALSE(entry(other).contains("last_destination"));
    EXPECT_FALSE(entry(other).contains("last_evidence"));

    // A deleted derivative is made again, even for the accepting destination.
    ASSERT_TRUE(QFile::remove(first.output_path));
    const PreparedImage remade = prepare(QStringLiteral("Main Website"));
    EXPECT_FALSE(remade.reused_accepted_transform);
    EXPECT_TRUE(QFile::exists(remade.output_path));
}

TEST_F(ImageRegistryTest, RejectionsNeverLeadToReuse) {
    const PreparedImage first = prepare(QStringLiteral("Main Website"));
    // One rejection carries evidence and one does not. Neither may count as acceptance, whether
    // the next preparation names the rejecting destination or names none.
    record_image_result(first, false, QStringLiteral("Main Website"), QStringLiteral("POST /media -> 415"));
    record_image_result(first, false, QStringLiteral("Main Website"));
    EXPECT_FALSE(prepare(QStringLiteral("Main Website")).reused_accepted_transform);
    EXPECT_FALSE(prepare().reused_accepted_transform);
}

TEST_F(ImageRegistryTest, PreparingTwiceKeepsTheCounters) {
    const PreparedImage first = prepare(QStringLiteral("A"));
    record_image_result(first, false, QStringLiteral("A"));
    // The bytes are read before the second preparation because both write to the same path, and
    // the first content could not be compared afterwards.
    const QByteArray derivative = TempDir::read(first.output_path);
    const PreparedImage second = prepare(QStringLiteral("A"));
    EXPECT_FALSE(second.reused_accepted_transform);
    EXPECT_EQ(second.output_path, first.output_path);
    EXPECT_EQ(TempDir::read(second.output_path), derivative);
    EXPECT_EQ(entry(second).value("failed_count"), QJsonValue(1));
    EXPECT_EQ(entry(second).value("accepted_count"), QJsonValue(0));
    // The two files are the registry and the single derivative, so this also shows that no
    // temporary file or second copy is left behind.
    EXPECT_EQ(QDir(cache()).entryList(QDir::Files).size(), 2);
}

TEST_F(ImageRegistryTest, RecordsVerdictsPerDestination) {
    const PreparedImage p = prepare(QStringLiteral("Shop"));
    record_image_result(p, true, QStringLiteral("Main  Website"), QStringLiteral("ok"));
    record_image_result(p, true, QStringLiteral("main website"), QStringLiteral("ok again"));
    // Moving the clock between verdicts separates the stamps: the entry and "shop" take the new
    // day, while "main website" must keep 4 March because nothing was recorded for it since.
    fixed.set(QDateTime(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC));
    record_image_result(p, false, QString(), QString(600, QLatin1Char('e')));  // falls back to p's key

    const QJsonObject e = entry(p);
    EXPECT_EQ(e.value("accepted_count"), QJsonValue(2));
    EXPECT_EQ(e.value("failed_count"), QJsonValue(1));
    EXPECT_EQ(e.value("last_result").toString(), QStringLiteral("rejected"));
    EXPECT_EQ(e.value("last_destination").toString(), QString());
    EXPECT_EQ(e.value("last_evidence").toString(), QString(500, QLatin1Char('e')));
    EXPECT_EQ(e.value("updated_at").toString(), QStringLiteral("2025-03-05T08:00:00+00:00"));

    const QJsonObject results = e.value("destination_results").toObject();
    EXPECT_EQ(results.keys(), (QStringList{QStringLiteral("main website"), QStringLiteral("shop")}));
    const QJsonObject site = results.value("main website").toObject();
    // Comparing the whole object shows that the second verdict replaced the evidence and raised
    // the count to 2, and that failed_count does not appear until a destination has rejected
    // something.
    EXPECT_EQ(site, (QJsonObject{{"accepted_count", 2},
                                 {"last_result", "accepted"},
                                 {"last_evidence", "ok again"},
                                 {"updated_at", "2025-03-04T17:05:09+00:00"}}));
    const QJsonObject shop = results.value("shop").toObject();
    EXPECT_EQ(shop.value("failed_count"), QJsonValue(1));
    EXPECT_FALSE(shop.contains("accepted_count"));
}

TEST_F(ImageRegistryTest, EvidenceIsCutByCharactersNotHalfACharacter) {
    const PreparedImage p = prepare();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB7");  // two UTF-16 units
    QString evidence;
    for (int i = 0; i < 501; ++i) evidence += emoji;
    record_image_result(p, true, QStringLiteral("X"), evidence);
    const QString stored = entry(p).value("last_evidence").toString();
    // The 501 emoji take 1002 UTF-16 units. The limit is 500 characters, so 500 emoji remain,
    // which is 1000 units; a limit counted in units would have left only 250 of them.
    EXPECT_EQ(stored.size(), 1000);
    EXPECT_TRUE(stored.endsWith(emoji));
}

TEST_F(ImageRegistryTest, AResultForAnUnknownFingerprintStartsFromThePreparedFields) {
    // Built by hand without any preparation, so the registry has no entry to update and the output
    // path names no real file. Recording has to work from these fields alone.
    PreparedImage p;
    p.source_fingerprint = QStringLiteral("ab").repeated(32);
    p.source_reference = QStringLiteral("https://example.test/a.jpg");
    p.output_path = QStringLiteral("/nowhere/a.jpg");
    p.output_mime = QStringLiteral("image/jpeg");
    p.output_size = 123;
    p.width = 7;
    p.height = 9;
    p.strategy = QStringLiteral("s");
    p.destination_key = QStringLiteral("web");
    record_image_result(p, true, QString(), QStringLiteral("201"));
    const QJsonObject e = entry(p);
    EXPECT_EQ(e.value("output_size"), QJsonValue(123));
    EXPECT_EQ(e.value("width"), QJsonValue(7));
    EXPECT_EQ(e.value("accepted_count"), QJsonValue(1));
    EXPECT_EQ(e.value("last_result").toString(), QStringLiteral("accepted"));
    // The verdict names no destination, so it is filed under the destination_key of the prepared
    // image, "web".
    EXPECT_EQ(e.value("destination_results").toObject().value("web").toObject().value("accepted_count"), QJsonValue(1));
    EXPECT_FALSE(e.contains("declared_mime"));
}

TEST_F(ImageRegistryTest, UnusableRegistryReadsAsEmptyAndIsReplacedOnTheNextWrite) {
    // Covers broken syntax, valid JSON whose top level is an array or a string, bytes that are not
    // UTF-8, and an empty file. Each is read as a registry with no entries.
    const QByteArray bad[] = {
        "{ not json",
        "[1, 2, 3]",
        "\"text\"",
        "{\"k\": \"\xC3\x28\"}",  // invalid UTF-8
        "",
    };
    for (const QByteArray& bytes : bad) {
        SCOPED_TRACE(bytes.toStdString());
        tmp.write(QStringLiteral("cache/accepted_transformations.json"), bytes);
        EXPECT_TRUE(read_image_registry(registry_file()).isEmpty());
        const PreparedImage p = prepare(QStringLiteral("Web"));
        EXPECT_FALSE(p.reused_accepted_transform);
        const QJsonObject reg = registry();
        // Only the new fingerprint may remain, so nothing from the unusable content is carried
        // into the rewritten file.
        EXPECT_EQ(reg.keys(), QStringList{p.source_fingerprint});
    }
    EXPECT_TRUE(read_image_registry(tmp.file(QStringLiteral("missing.json"))).isEmpty());
}

TEST_F(ImageRegistryTest, MembersOfUnexpectedTypesAreTolerated) {
    const PreparedImage p = prepare(QStringLiteral("Web"));
    QJsonObject reg = registry();
    QJsonObject e = reg.value(p.source_fingerprint).toObject();
    e.insert("accepted_count", "many");
    e.insert("failed_count", QJsonArray());
    e.insert("destination_results", QJsonObject{{"web", "yes"}});
    reg.insert(p.source_fingerprint, e);
    tmp.write(QStringLiteral("cache/accepted_transformations.json"), QJsonDocument(reg).toJson());

    EXPECT_FALSE(prepare(QStringLiteral("Web")).reused_accepted_transform);
    // The preparation above rewrote the entry, so the odd values are put back before recording is
    // tried on them.
    tmp.write(QStringLiteral("cache/accepted_transformations.json"), QJsonDocument(reg).toJson());
    record_image_result(p, false, QStringLiteral("Web"));
    const QJsonObject after = entry(p);
    // A counter that is not a number counts as 0, so one rejection makes it 1. The string stored
    // under "web" likewise gives way to a proper object.
    EXPECT_EQ(after.value("failed_count"), QJsonValue(1));
    EXPECT_EQ(after.value("destination_results").toObject().value("web").toObject().value("failed_count"), QJsonValue(1));

    // An entry that is not an object at all is replaced by the next preparation.
    reg.insert(p.source_fingerprint, 42);
    tmp.write(QStringLiteral("cache/accepted_transformations.json"), QJsonDocument(reg).toJson());
    EXPECT_FALSE(prepare().reused_accepted_transform);
    EXPECT_EQ(entry(p).value("last_result").toString(), QStringLiteral("prepared"));
}

TEST_F(ImageRegistryTest, WriteFailuresReachTheCallerAndKeepThePlacedDerivative) {
    const PreparedImage first = prepare();
    const QByteArray registry_before = TempDir::read(registry_file());
    // With the old derivative gone, finding the file at the end proves that the failing call
    // itself put it in place.
    QFile::remove(first.output_path);

    int renames = 0;
    // The first rename moves the derivative into place and the second replaces the registry, so
    // only the registry write fails. The && raises the counter on rename steps alone; other steps
    // pass untouched.
    set_file_fault_hook([&](const char* step) { return QByteArray(step) == "rename" && ++renames == 2; });
    try {
        prepare(QStringLiteral("Web"));
        ADD_FAILURE() << "a failed registry write must fail";
    } catch (const ImageNormalizationError&) {
        ADD_FAILURE() << "a write failure is not a rejected image";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("ImageCacheWriteError"));
    }
    // The hook refers to the local counter, so it must be cleared before the test returns.
    set_file_fault_hook(nullptr);
    EXPECT_TRUE(QFile::exists(first.output_path)) << "the derivative moved into place stays";
    EXPECT_EQ(TempDir::read(registry_file()), registry_before);
    EXPECT_FALSE(QFile::exists(QDir(cache()).filePath(QStringLiteral("accepted_transformations.tmp"))));
}

TEST_F(ImageRegistryTest, ACacheFolderThatCannotBeMadeIsAWriteFailure) {
    const QString blocker = tmp.write(QStringLiteral("blocker"), "a file, not a folder");
    // The cache path runs through a regular file, so the folder cannot be created. This replaces
    // the value set by the fixture for the length of the test.
    ScopedEnv cache_env("KESTROVA_PUBLIC_IMAGE_CACHE", (blocker + QStringLiteral("/cache")).toUtf8());
    try {
        prepare();
        ADD_FAILURE() << "expected a failure";
    } catch (const ImageNormalizationError&) {
        ADD_FAILURE() << "not a rejected image";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("ImageCacheWriteError"));
    }
}

}  // namespace
}  // namespace kestrova
