// A label that shows one entry of the running program's version resource.
#pragma once

#include <QLabel>
#include <QString>

#include <array>
#include <cstddef>
#include <span>

class TVersionLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(TVersionResources VersionResource READ VersionResource WRITE SetVersionResource)
    Q_PROPERTY(QString VersionResourceKey READ VersionResourceKey WRITE SetVersionResourceKey)
    Q_PROPERTY(QString InfoPrefix READ InfoPrefix WRITE SetInfoPrefix)
    Q_PROPERTY(bool ShowInfoPrefix READ ShowInfoPrefix WRITE SetShowInfoPrefix)
    Q_PROPERTY(QString LangCharset READ LangCharset WRITE SetLangCharset)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

public:
    // A fixed underlying type: the property system may hand over any int, which the setter
    // then turns down.
    enum TVersionResources : int {
        vrCompanyName,
        vrFileDescription,
        vrFileVersion,
        vrInternalName,
        vrLegalCopyright,
        vrOriginalFilename,
        vrProductName,
        vrProductVersion,
        vrComments,
        vrFlags,
    };
    Q_ENUM(TVersionResources)

    // Shows the running program's own version resource.
    explicit TVersionLabel(QWidget* parent = nullptr);
    // Shows the version resource of another executable file.
    explicit TVersionLabel(const QString& executablePath, QWidget* parent = nullptr);

    TVersionResources VersionResource() const { return m_versionResource; }
    QString VersionResourceKey() const { return m_versionResourceKey; }
    QString InfoPrefix() const { return m_infoPrefix; }
    bool ShowInfoPrefix() const { return m_showInfoPrefix; }
    // Eight hexadecimal digits (language, then code page), or "-1": the first translation.
    QString LangCharset() const { return m_langCharset; }
    bool AutoSize() const { return m_autoSize; }

    // Always takes the row's key and prefix, even when resource is the current one.
    void SetVersionResource(TVersionResources resource);
    // A new key is also the new prefix.
    void SetVersionResourceKey(const QString& key);
    void SetInfoPrefix(const QString& prefix);
    void SetShowInfoPrefix(bool show);
    void SetLangCharset(const QString& langCharset);
    void SetAutoSize(bool autoSize);

    // Reads the executable's version resource; a lookup of LangCharset "-1" stores the result.
    QString VersionText();
    void RefreshCaption();

protected:
    bool event(QEvent* event) override;

private:
    // The caption is the control's own business.
    using QLabel::setText;

    QString FlagsText(std::span<std::byte> buffer) const;
    QString StringInfoText(std::span<std::byte> buffer);

    QString m_executablePath;
    // Empty at first, so that the constructor's writes all count as changes.
    TVersionResources m_versionResource = vrCompanyName;
    QString m_versionResourceKey;
    QString m_infoPrefix;
    bool m_showInfoPrefix = false;
    QString m_langCharset;
    bool m_autoSize = true;
    // While the constructor writes its defaults: their refreshes wait for its end.
    bool m_constructing = false;
};

struct TVersionResourceEntry {
    const char* key;
    const char* prefix;
};

// Indexed by TVersionLabel::TVersionResources. The key of vrFlags is never looked up.
inline constexpr std::array<TVersionResourceEntry, 10> versionResourceTable{{
    {"CompanyName", "Company Name:"},
    {"FileDescription", "File Description:"},
    {"FileVersion", "File Version:"},
    {"InternalName", "Internal Name:"},
    {"LegalCopyright", "Legal Copyright:"},
    {"OriginalFilename", "Original Filename:"},
    {"ProductName", "Product Name:"},
    {"ProductVersion", "Product Version:"},
    {"Comments", "Comments:"},
    {"Flags", "Flags:"},
}};
