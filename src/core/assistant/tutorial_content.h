#pragma once

// The built-in course shown in the Tutorial Center and indexed by knowledge retrieval.

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrova {

struct TutorialTopic {
    QString title;
    QString summary;
    QStringList steps;
    bool operator==(const TutorialTopic&) const = default;
};

// The fixed topics, in order; titles are unique and the first one is the default.
const std::vector<TutorialTopic>& TUTORIALS();

QStringList tutorial_titles();

// The topic whose title equals `title` exactly; the first topic for any other text.
const TutorialTopic& tutorial_by_title(const QString& title);

// The text the Tutorial Center shows for a topic: title, empty line, summary, empty line,
// then one numbered line per step ("1. ..."), each ending with a line feed.
QString tutorial_text(const TutorialTopic& topic);

}  // namespace kestrova
