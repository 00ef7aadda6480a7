#include "SiteName.h"

#include "PublicSuffixList.h"

#include <QUrl>

#include <utility>

namespace {

constexpr QLatin1String kHttp("http://");
constexpr QLatin1String kHttps("https://");

qsizetype firstCut(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'/' || c == u'?' || c == u'#')
            return i;
    }
    return -1;
}

bool startsWithAscii(const QChar* text, QLatin1String lowerCase)
{
    for (qsizetype i = 0; i < lowerCase.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lower != char16_t(lowerCase[i].unicode()))
            return false;
    }
    return true;
}

// Removes every occurrence of a lower-case ASCII text, letter case aside, in one pass without allocating.
void removeEvery(QString& text, QLatin1String lowerCase)
{
    const qsizetype n = lowerCase.size();
    QChar* out = text.data();
    QChar* const begin = out;
    const QChar* in = out;
    const QChar* const end = in + text.size();
    while (in < end) {
        if (end - in >= n && startsWithAscii(in, lowerCase)) {
            in += n;
            continue;
        }
        *out++ = *in++;
    }
    text.truncate(out - begin);
}

bool isSubdomainOf(QStringView sub, QStringView parent)
{
    return sub.size() > parent.size() && sub.endsWith(parent) && sub[sub.size() - parent.size() - 1] == u'.';
}

// Where the host starts in "user:password@host:port"; the last "@" ends the user part, as in the browser.
qsizetype hostStart(QStringView authority)
{
    return authority.lastIndexOf(u'@') + 1;
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QString withoutTrailingDots(QString host)
{
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

// An IPv6 address in the one spelling the browser uses ("0:0::1" and "::1" are the same host); anything that
// is no such address stays as written, and so only matches itself.
QString canonicalIpv6(QStringView address, QStringView asWritten)
{
    QUrl url;
    url.setHost(address.toString());
    // QUrl takes a plain host name too; only an address keeps its colons.
    const QString host = url.host();
    return host.contains(u':') ? host : withoutTrailingDots(asWritten.toString().toLower());
}

} // namespace

QString SiteName(QStringView LocationURL)
{
    QString site = LocationURL.toString();
    // Every occurrence goes, wherever it stands; the cut below keeps only the host part.
    removeEvery(site, kHttp);
    removeEvery(site, kHttps);
    const qsizetype cut = firstCut(site);
    if (cut >= 0)
        site.truncate(cut);
    // "http://www.bank.example:login@evil.test/" is a page of evil.test.
    site.remove(0, hostStart(site));
    return site;
}

QString SiteHost(QStringView text)
{
    QStringView host = text.trimmed();
    if (host.startsWith(kHttp, Qt::CaseInsensitive))
        host = host.sliced(kHttp.size());
    else if (host.startsWith(kHttps, Qt::CaseInsensitive))
        host = host.sliced(kHttps.size());
    if (const qsizetype cut = firstCut(host); cut >= 0)
        host.truncate(cut);
    host = host.sliced(hostStart(host));
    if (host.startsWith(u'[')) {
        // [v6::address]:port, compared without its brackets so that an entry may be written either way.
        const qsizetype close = host.indexOf(u']');
        if (close >= 0)
            host.truncate(close + 1);
        return canonicalIpv6(host.sliced(1, host.size() - (close >= 0 ? 2 : 1)), host);
    }
    if (host.count(u':') >= 2)
        return canonicalIpv6(host, host); // v6::address without brackets, which cannot carry a port
    if (const qsizetype colon = host.indexOf(u':'); colon >= 0) {
        // Only a port ends a host; "about:blank" and the like stay whole.
        bool portOnly = true;
        for (QChar c : host.sliced(colon + 1))
            portOnly = portOnly && c.isDigit();
        if (portOnly)
            host.truncate(colon);
    }
    QString name = host.toString().toLower();
    if (!isAscii(name)) {
        // The browser reports a Unicode host in punycode; an entry typed in Unicode is compared in that form too.
        if (const QByteArray ace = QUrl::toAce(name); !ace.isEmpty())
            name = QString::fromLatin1(ace);
    }
    // After the conversion, which turns "。" and its like into a dot.
    return withoutTrailingDots(std::move(name));
}

bool IsAddressLiteral(QStringView host)
{
    if (host.startsWith(u'[') || host.contains(u':'))
        return true;
    for (QChar c : host) {
        if (!c.isDigit() && c != u'.')
            return false;
    }
    return !host.isEmpty();
}

bool EntryCoversSite(QStringView entry, QStringView site)
{
    const PublicSuffixList suffixes;
    const QString entryHost = SiteHost(entry);
    const QString siteHost = SiteHost(site);
    if (entryHost.isEmpty() || siteHost.isEmpty())
        return false;
    if (entryHost == siteHost)
        return true;
    if (IsAddressLiteral(entryHost) || IsAddressLiteral(siteHost))
        return false;
    if (isSubdomainOf(siteHost, entryHost))
        return true;
    // A parent host only down to the entry's registrable domain: "www.shop.co.uk" covers "shop.co.uk", not "co.uk".
    const QStringView floor = suffixes.registrableDomain(entryHost);
    return !floor.isEmpty() && isSubdomainOf(entryHost, siteHost) && siteHost.size() >= floor.size();
}
