// Site names taken from page addresses, and which list entries cover which sites.
#include "SiteList.h"
#include "SiteName.h"

#include <QFile>
#include <QTest>

class TestSiteMatch : public QObject {
    Q_OBJECT
private slots:
    void siteName_data();
    void siteName();
    void siteHost_data();
    void siteHost();
    void coverage_data();
    void coverage();
    void listAgreesWithEntries();
    void emptyEntriesInTextMatchNothing();
    void entryAddedBelowAnsweredParentCovers();
    void everySuffixRuleAgreesWithEntries();
};

void TestSiteMatch::siteName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("site");
    QTest::newRow("plain") << "http://www.shop.com/index.html"
                           << "www.shop.com";
    QTest::newRow("https keeps case") << "HTTPS://WWW.Shop.com/a/b"
                                      << "WWW.Shop.com";
    QTest::newRow("port stays, user goes") << "http://user@shop.com:8080/x"
                                           << "shop.com:8080";
    QTest::newRow("user and password that look like a host") << "http://www.bank.example:login@evil.test/"
                                                             << "evil.test";
    QTest::newRow("the last @ ends the user part") << "https://a@b.example@evil.test:444/"
                                                   << "evil.test:444";
    QTest::newRow("an @ after the host is no user part") << "http://shop.com/mail?to=me@evil.test"
                                                         << "shop.com";
    QTest::newRow("ipv6 keeps its brackets and port") << "http://[::1]:9222/json"
                                                      << "[::1]:9222";
    QTest::newRow("punycode as reported") << "https://xn--bcher-kva.example/"
                                          << "xn--bcher-kva.example";
    QTest::newRow("query ends it") << "http://shop.com?from=http://ads.com/"
                                   << "shop.com";
    QTest::newRow("fragment ends it") << "https://shop.com#top"
                                      << "shop.com";
    QTest::newRow("no slash at all") << "about:blank"
                                     << "about:blank";
    QTest::newRow("other scheme cut at first slash") << "file:///home/me/page.html"
                                                     << "file:";
    QTest::newRow("scheme alone") << "http://"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("scheme inside the host part goes too") << "http://ahttp://b.com/"
                                                          << "ab.com";
}

void TestSiteMatch::siteName()
{
    QFETCH(QString, url);
    QFETCH(QString, site);
    QCOMPARE(SiteName(url), site);
}

void TestSiteMatch::siteHost_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::newRow("ascii lower case") << "HTTP://Me:Pw@WWW.Shop.COM.:8080/x"
                                      << "www.shop.com";
    QTest::newRow("unicode to punycode") << "WWW.BÜCHER.example."
                                         << "www.xn--bcher-kva.example";
    QTest::newRow("ipv6 shortest spelling") << "[0:0:0:0:0:0:0:1]:9222"
                                            << "::1";
    QTest::newRow("ipv6 bare") << "FE80:0::1"
                               << "fe80::1";
    QTest::newRow("not an ipv6 address stays as written") << "[Not.V6]:80"
                                                          << "[not.v6]";
    QTest::newRow("invalid unicode name stays lower case") << "Bü..x"
                                                           << "bü..x";
    QTest::newRow("about:blank") << "about:blank"
                                 << "about:blank";
}

void TestSiteMatch::siteHost()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QCOMPARE(SiteHost(text), host);
}

void TestSiteMatch::coverage_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("site");
    QTest::addColumn<bool>("covered");
    QTest::newRow("equal") << "shop.com"
                           << "shop.com" << true;
    QTest::newRow("case never matters") << "SHOP.com"
                                        << "www.Shop.COM" << true;
    QTest::newRow("entry above site") << "shop.com"
                                      << "www.shop.com" << true;
    QTest::newRow("entry below site") << "www.shop.com"
                                      << "shop.com" << true;
    QTest::newRow("deep subdomain") << "shop.com"
                                    << "a.b.c.shop.com" << true;
    QTest::newRow("not at a dot") << "ad.com"
                                  << "bad.com" << false;
    QTest::newRow("not at a dot, other way") << "bad.com"
                                             << "ad.com" << false;
    QTest::newRow("siblings") << "a.shop.com"
                              << "b.shop.com" << false;
    QTest::newRow("entry longer than label") << "myshop.com"
                                             << "shop.com" << false;
    QTest::newRow("scheme and path of entry") << "https://shop.com/programclicks.asp"
                                              << "shop.com" << true;
    QTest::newRow("query of entry") << "shop.com?x=1"
                                    << "shop.com" << true;
    QTest::newRow("port of site") << "127.0.0.1"
                                  << "127.0.0.1:8080" << true;
    QTest::newRow("port of entry") << "shop.com:81"
                                   << "shop.com" << true;
    QTest::newRow("user part") << "shop.com"
                               << "me@shop.com" << true;
    QTest::newRow("user part that names a host") << "www.bank.example"
                                                 << "www.bank.example:login@evil.test" << false;
    QTest::newRow("user part of an entry") << "http://www.bank.example:login@evil.test/"
                                           << "evil.test" << true;
    QTest::newRow("blanks around entry") << "  shop.com "
                                         << "shop.com" << true;
    QTest::newRow("trailing dot") << "shop.com."
                                  << "www.shop.com" << true;
    QTest::newRow("empty site") << "shop.com"
                                << "" << false;
    QTest::newRow("empty entry") << ""
                                 << "shop.com" << false;
    QTest::newRow("single space entry") << " "
                                        << "shop.com" << false;
    QTest::newRow("ipv4 only itself") << "0.0.1"
                                      << "127.0.0.1" << false;
    QTest::newRow("ipv4 no parents") << "10.0.0.1"
                                     << "0.0.1" << false;
    QTest::newRow("ipv6 with port") << "[::1]"
                                    << "[::1]:9222" << true;
    QTest::newRow("ipv6 entry without brackets") << "::1"
                                                 << "[::1]" << true;
    QTest::newRow("ipv6 entry without brackets, site with port") << "::1"
                                                                 << "[::1]:9222" << true;
    QTest::newRow("ipv6 site without brackets") << "[::1]:80"
                                                << "::1" << true;
    QTest::newRow("ipv6 spelt out") << "0:0:0:0:0:0:0:1"
                                    << "[::1]" << true;
    QTest::newRow("ipv6 letter case") << "[FE80::1]"
                                      << "[fe80::1]:8080" << true;
    QTest::newRow("ipv6 other address") << "::1"
                                        << "[::2]" << false;
    QTest::newRow("ipv6 is no parent") << "::1"
                                       << "a.::1" << false;
    QTest::newRow("unicode entry, punycode site") << "bücher.example"
                                                  << "xn--bcher-kva.example" << true;
    QTest::newRow("punycode entry, unicode site") << "xn--bcher-kva.example"
                                                  << "bücher.example" << true;
    QTest::newRow("unicode entry in capitals covers a subdomain") << "BÜCHER.example"
                                                                  << "www.xn--bcher-kva.example:8080" << true;
    QTest::newRow("unicode entry with scheme and path") << "https://www.bücher.example/kasse"
                                                        << "xn--bcher-kva.example" << true;
    QTest::newRow("ideographic full stop") << "bücher。example"
                                           << "xn--bcher-kva.example" << true;
    QTest::newRow("unicode entry, other name") << "bucher.example"
                                               << "xn--bcher-kva.example" << false;
    QTest::newRow("parent down to the registrable domain") << "www.shop.co.uk"
                                                           << "shop.co.uk" << true;
    QTest::newRow("never a public suffix") << "www.shop.co.uk"
                                           << "co.uk" << false;
    QTest::newRow("never a top-level domain") << "www.shop.co.uk"
                                              << "uk" << false;
    QTest::newRow("deep entry down to its registrable domain") << "a.b.shop.co.uk"
                                                               << "b.shop.co.uk" << true;
    QTest::newRow("registrable domain under a private suffix") << "a.b.github.io"
                                                               << "b.github.io" << true;
    QTest::newRow("private suffix is no site of the entry") << "a.b.github.io"
                                                            << "github.io" << false;
    QTest::newRow("unicode public suffix") << "a.b.公司.cn"
                                           << "xn--55qx5d.cn" << false;
    QTest::newRow("below a unicode public suffix") << "www.b.公司.cn"
                                                   << "b.xn--55qx5d.cn" << true;
    QTest::newRow("unlisted top-level domain") << "www.shop.example"
                                               << "example" << false;
    QTest::newRow("registrable domain covers below it") << "shop.co.uk"
                                                        << "www.shop.co.uk" << true;
    QTest::newRow("about:blank is its own") << "about:blank"
                                            << "about:blank" << true;
    QTest::newRow("top-level label covers") << "com"
                                            << "shop.com" << true;
}

void TestSiteMatch::coverage()
{
    QFETCH(QString, entry);
    QFETCH(QString, site);
    QFETCH(bool, covered);
    QCOMPARE(EntryCoversSite(entry, site), covered);
    SiteList list;
    list.setEntries({QStringLiteral("unrelated.org"), entry});
    QCOMPARE(list.covers(site), covered);
}

void TestSiteMatch::listAgreesWithEntries()
{
    // The index must give the same answer as trying every entry, for every pairing of a small world.
    const QStringList hosts = {"shop.com",
                               "www.shop.com",
                               "a.b.shop.com",
                               "bad.com",
                               "ad.com",
                               "com",
                               ".shop.com",
                               "127.0.0.1",
                               "0.1",
                               "1",
                               "a.b.1",
                               "localhost",
                               "x.localhost",
                               "",
                               "http://me@Shop.com:80/p?q#f",
                               "[::1]",
                               "a..b",
                               "..",
                               "about:blank",
                               "::1",
                               "www.shop.co.uk",
                               "shop.co.uk",
                               "co.uk",
                               "uk",
                               "xn--bcher-kva.example",
                               "www.bücher.example",
                               "bücher.example",
                               "a.b.github.io",
                               "github.io",
                               "a.www.ck",
                               "www.ck",
                               "x.y.ck",
                               "a.city.kawasaki.jp",
                               "city.kawasaki.jp",
                               "x.kawasaki.jp",
                               "kawasaki.jp",
                               "a..b.com",
                               ".b.com",
                               "b.com"};
    for (const QString& entry : hosts) {
        SiteList list;
        list.setEntries({entry});
        SiteList appended;
        appended.append(entry);
        for (const QString& site : hosts) {
            const bool expected = EntryCoversSite(entry, site);
            QVERIFY2(list.covers(site) == expected, qPrintable(entry + QLatin1String(" / ") + site));
            QVERIFY2(appended.covers(site) == expected, qPrintable(entry + QLatin1String(" / ") + site));
        }
    }
}

void TestSiteMatch::entryAddedBelowAnsweredParentCovers()
{
    // The first entry sits below a public suffix of its own ("s3.dualstack..."), so it does not reach up to
    // the region's name; an entry added later right below that name does, though the name was asked before.
    const QString region = QStringLiteral("dualstack.us-east-1.amazonaws.com");
    SiteList list;
    list.setEntries({QStringLiteral("bucket.s3.") + region});
    QVERIFY(!list.covers(region));
    QVERIFY(!EntryCoversSite(QString(QStringLiteral("bucket.s3.") + region), region));
    list.append(QStringLiteral("www.") + region);
    QVERIFY(list.covers(region));
    QVERIFY(EntryCoversSite(QString(QStringLiteral("www.") + region), region));
    QVERIFY(!list.covers(u"us-east-1.amazonaws.com"));
}

void TestSiteMatch::emptyEntriesInTextMatchNothing()
{
    SiteList list;
    list.setText(QStringLiteral("\r\nshop.com\r\n\r\n"));
    QVERIFY(list.covers(u"shop.com"));
    QVERIFY(!list.covers(u""));
    QVERIFY(!list.covers(u"other.com"));
    QCOMPARE(list.text(), QStringLiteral("\r\nshop.com\r\n\r\n"));
}

void TestSiteMatch::everySuffixRuleAgreesWithEntries()
{
    // Entries below and beside every rule of the public suffix list (wildcards and exceptions included), asked
    // about every name from the entries up to the top: the index, which answers a public suffix without looking
    // at the entries below it, must agree with trying each entry.
    QFile rules(QStringLiteral("/usr/share/publicsuffix/public_suffix_list.dat"));
    if (!rules.open(QIODevice::ReadOnly))
        QSKIP("no public suffix list file to take the rules from");
    int checked = 0;
    while (!rules.atEnd()) {
        QString rule = QString::fromUtf8(rules.readLine()).trimmed();
        if (rule.isEmpty() || rule.startsWith(QLatin1String("//")))
            continue;
        if (rule.startsWith(QLatin1String("*.")))
            rule.remove(0, 2);
        else if (rule.startsWith(u'!'))
            rule.remove(0, 1);
        const QString name = SiteHost(rule);
        const QStringList entries = {QStringLiteral("www.a.") + name, QStringLiteral("b.") + name,
                                     QStringLiteral("c.x.b.") + name};
        SiteList list;
        list.setEntries(entries);
        QStringList sites;
        for (const QString& entry : entries) {
            for (qsizetype dot = -1; dot < entry.size(); dot = entry.indexOf(u'.', dot + 1)) {
                sites.append(entry.mid(dot + 1));
                if (entry.indexOf(u'.', dot + 1) < 0)
                    break;
            }
        }
        for (const QString& site : std::as_const(sites)) {
            bool expected = false;
            for (const QString& entry : entries)
                expected = expected || EntryCoversSite(entry, site);
            QVERIFY2(list.covers(site) == expected, qPrintable(rule + QLatin1String(": ") + site));
            ++checked;
        }
    }
    QVERIFY(checked > 10000);
}

QTEST_GUILESS_MAIN(TestSiteMatch)
#include "tst_sitematch.moc"
