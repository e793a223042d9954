#pragma once
// The engine editor's tools that run the matching language: the test of a template on a live
// page, the page count of a list page and the automatic setup that fills empty templates from a
// sample detail page.

#include "engines/EngineEditor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace torvane {

// The test of one template on a page: alternatives split at "||", the first non-empty result
// wins; "(:SP:)" marks a plain cut between a start and an end text, anything else is an
// expression whose group 1 of every match is joined with "^". The result is not cleaned.
QString TestMatch(const QString& page, const QString& templ);
// A test row's shown result: the unescaped template matched and cleaned (limit 8000).
QString TestMatchResult(const QString& page, const QString& storedTemplate);

// The page count of a list page by the setting maxpagecs (expressions separated by ","): the
// digit value of group 1 of the first expression that matches; nothing when none does.
std::optional<int> DetectMaxPage(const QString& page, const QString& maxpagecs);

// A template made from the label words of a field (comma-separated) found on a page; empty when
// no label gives one. Byte positions and lengths count GBK bytes.
QString GenerateTemplate(const QString& page, const QString& keywords);

// The automatic setup after its input checks. fetch returns the decoded page of an address
// (empty when the fetch failed); detail tells a detail page from a list or category page.
// Templates are made for the empty fields from the first company page of the first list page,
// then each is tried on up to two more company pages of that list page: a template that cuts no
// value on one of them is not kept (its layout held on the first page only).
struct AutoSetupInput {
    QString listUrl;          // trimmed
    QString indexUrl;         // trimmed
    QString tableTemplate;
    bool pageCountEmpty = false;
    QString maxpagecs;
    QList<TCom> fields;
    QStringList templates;    // current template of each field, same order
};
struct AutoSetupResult {
    bool stopped = false;     // the category page gave nothing
    std::optional<int> pageCount;
    QStringList templates;    // the templates afterwards (generated ones filled in)
    bool generated = false;   // templates were generated from a sample page and kept
    QString sampleUrl;        // the address of the sample page
    QStringList checkedUrls;  // the company pages the made templates were tried on, sample first
    QList<int> dropped;       // fields whose made template cut nothing on one of those pages
    QString failure;          // why no template was made (empty when some were, or none was wanted)
};
using PageFetch = std::function<QString(const QString& address, bool detail)>;
AutoSetupResult RunAutoSetup(const AutoSetupInput& input, const PageFetch& fetch);
// The message of a setup that dropped templates: names their fields' captions.
QString DroppedTemplatesText(const AutoSetupResult& result, const QList<TCom>& fields);

} // namespace torvane
