// A label that shows one entry of the running program's version resource.
#include "controls/verslab.h"

#include "support/VersionInfo.h"

#include <QEvent>
#include <QFile>

#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const QString noDataText = QStringLiteral("< No Data Available >");
const QString versionErrorText = QStringLiteral("< Error retrieving version info >");
const QString translationErrorText = QStringLiteral("< Error retrieving translation info >");
const QString noVersionInfoText = QStringLiteral("< No Version Info >");

const QString firstTranslation = QStringLiteral("-1");

constexpr std::array<std::pair<std::uint32_t, const char*>, 6> flagNames{{
    {FileFlagDebug, ", Debug Build"},
    {FileFlagPreRelease, ", Pre-Release Build"},
    {FileFlagPatched, ", Patched Build"},
    {FileFlagPrivateBuild, ", Private Build"},
    {FileFlagInfoInferred, ", InfoInferred"},
    {FileFlagSpecialBuild, ", Special Build"},
}};

std::optional<VersionValue> Query(std::span<std::byte> buffer, const QString& path) {
    const QByteArray eightBit = path.toLatin1();
    return QueryVersionValue(buffer, std::string_view(eightBit.constData(), eightBit.size()));
}

} // namespace

TVersionLabel::TVersionLabel(QWidget* parent)
    : TVersionLabel(QStringLiteral("/proc/self/exe"), parent) {}

TVersionLabel::TVersionLabel(const QString& executablePath, QWidget* parent)
    : QLabel(parent), m_executablePath(executablePath) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Each of these writes refreshes the caption. Only the last refresh shows, and it depends
    // only on the values stored by then (a "-1" translation is looked up by whichever refresh
    // comes first after it is written), so one refresh at the end gives the same caption with
    // one read of the executable instead of four.
    m_constructing = true;
    SetShowInfoPrefix(true);
    SetLangCharset(firstTranslation);
    SetVersionResource(vrFileVersion);
    m_constructing = false;
    // Not sized yet: measuring text here would set up the font system before the window is on
    // screen, and the form gives the label its font and size afterwards. It sizes itself when
    // shown.
    QLabel::setText(VersionText());
}

void TVersionLabel::SetVersionResource(TVersionResources resource) {
    // Only rows of the table are resources.
    if (resource < vrCompanyName || resource > vrFlags) {
        return;
    }
    m_versionResource = resource;
    SetVersionResourceKey(QString::fromLatin1(versionResourceTable[resource].key));
    SetInfoPrefix(QString::fromLatin1(versionResourceTable[resource].prefix));
}

void TVersionLabel::SetVersionResourceKey(const QString& key) {
    if (key == m_versionResourceKey) {
        return;
    }
    m_versionResourceKey = key;
    SetInfoPrefix(key);
}

void TVersionLabel::SetInfoPrefix(const QString& prefix) {
    if (prefix == m_infoPrefix) {
        return;
    }
    m_infoPrefix = prefix;
    RefreshCaption();
}

void TVersionLabel::SetShowInfoPrefix(bool show) {
    if (show == m_showInfoPrefix) {
        return;
    }
    m_showInfoPrefix = show;
    RefreshCaption();
}

void TVersionLabel::SetLangCharset(const QString& langCharset) {
    if (langCharset == m_langCharset) {
        return;
    }
    m_langCharset = langCharset;
    RefreshCaption();
}

void TVersionLabel::SetAutoSize(bool autoSize) {
    if (autoSize == m_autoSize) {
        return;
    }
    m_autoSize = autoSize;
    if (m_autoSize) {
        adjustSize();
    }
}

QString TVersionLabel::VersionText() {
    const std::filesystem::path executable = QFile::encodeName(m_executablePath).toStdString();
    QString text;
    // One reading of the file per refresh; the lookups below query this buffer.
    std::vector<std::byte> buffer = LoadFileVersionInfo(executable);
    if (buffer.empty()) {
        text = noDataText;
    } else {
        // One byte more than the block needs, as the size query has always been given.
        buffer.push_back(std::byte{0});
        if (m_versionResource == vrFlags) {
            text = FlagsText(buffer);
        } else {
            text = StringInfoText(buffer);
        }
    }
    return m_showInfoPrefix ? m_infoPrefix + QLatin1Char(' ') + text : text;
}

void TVersionLabel::RefreshCaption() {
    if (m_constructing) {
        return;
    }
    QLabel::setText(VersionText());
    if (m_autoSize) {
        adjustSize();
    }
}

bool TVersionLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    // The form sets its design size after construction and may scale the font later; an
    // auto-sized label follows its text again when shown and when its font changes.
    if (m_autoSize && (event->type() == QEvent::Show || event->type() == QEvent::FontChange)) {
        adjustSize();
    }
    return handled;
}

QString TVersionLabel::FlagsText(std::span<std::byte> buffer) const {
    const auto root = QueryVersionValue(buffer, "\\");
    if (!root) {
        return versionErrorText;
    }
    QString text;
    // A record too short to hold the flags word has no flags to show; reading it anyway would
    // run past the value.
    if (root->length < sizeof(FixedFileInfo)) {
        return text;
    }
    FixedFileInfo info;
    std::memcpy(&info, root->data, sizeof info);
    for (const auto& [bit, name] : flagNames) {
        if ((info.fileFlags & bit) != 0) {
            text += QLatin1String(name);
        }
    }
    if (text.startsWith(QLatin1Char(','))) {
        text.remove(0, 2);
    }
    return text;
}

QString TVersionLabel::StringInfoText(std::span<std::byte> buffer) {
    if (m_langCharset == firstTranslation) {
        const auto translation = Query(buffer, QStringLiteral("\\VarFileInfo\\Translation"));
        if (!translation || translation->length < 4) {
            return translationErrorText;
        }
        std::uint16_t languageAndCodePage[2];
        std::memcpy(languageAndCodePage, translation->data, sizeof languageAndCodePage);
        // Stored without a refresh: this is the refresh.
        m_langCharset = QString::asprintf("%04X%04X", unsigned{languageAndCodePage[0]},
                                          unsigned{languageAndCodePage[1]});
    }
    const auto value = Query(buffer, QStringLiteral("\\StringFileInfo\\") + m_langCharset +
                                         QLatin1Char('\\') + m_versionResourceKey);
    if (!value) {
        return versionErrorText;
    }
    if (value->length <= 1) {
        return noVersionInfoText;
    }
    const char* const chars = static_cast<const char*>(value->data);
    return QString::fromLatin1(chars, static_cast<qsizetype>(qstrnlen(chars, value->length)));
}
