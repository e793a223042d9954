#pragma once
// The field templates of the engine wizard: from company pages of one site it finds the values
// written after a label word of a template row, keeps those that differ between the companies,
// and builds for each row the expression that cuts exactly those values out of every page; names,
// contact persons and positions without a label are looked for by the company's link text and
// the keyword lists. Pure text work: no fetching, no database, no threads of its own.

#include "engines/EngineEditor.h"
#include "harvest/WizardLinks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane {

// The keyword rows the wizard relies on (table fieldcaption, comma-separated lists).
struct WizardKeywords {
    QStringList comname; // words of company names
    QStringList comlxr;  // words of contact-person values
    QStringList comzw;   // words of position values
    QStringList urlkey;  // tag names that do not interrupt a link
    QStringList forField(const QString& fieldname) const;
};

// The text items of a page, untrimmed, except line breaks alone and script texts.
QStringList TextNodes(const QString& page, const WizardLog& debugLog = {});

// Expression text that matches exactly this page text: characters that mean something in an
// expression are escaped, line breaks and tabs are written as escapes, and "#" is written as
// "\x23" so that no "#10"/"#13" of the page turns into a line break when the engine loads.
QString EscapeForExpression(const QString& text);

// One company page the field templates are derived from; name is the text of its link on the
// list page (empty when not known).
struct WizardSample {
    QString html;
    QString name;
};

// Fills the empty entries of fields (one per template row, in row order) with templates derived
// from the sample pages; entries already filled stay. log receives the progress lines (and, with
// debug, the text nodes of each page); cancelled (optional) ends the work between fields.
void DeriveFieldTemplates(const QList<TCom>& rows, const WizardKeywords& keywords, const QList<WizardSample>& samples,
                          QStringList& fields, const WizardLog& log, const std::function<bool()>& cancelled, bool debug);

} // namespace torvane
