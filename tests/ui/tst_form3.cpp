// The setup-mode prompt, offscreen: its controls, what each answer does to the lists, the answers that change
// nothing, the topmost steps of its load, and two popups asking at once.
#include "DecisionContext.h"
#include "DecisionDoubles.h"
#include "DecisionState.h"
#include "FakeBrowser.h"
#include "Form3.h"
#include "IE_Class.h"
#include "ListFile.h"
#include "Module1.h"
#include "NullSoundService.h"
#include "NullWindowPlacement.h"
#include "PromptQueue.h"
#include "SetupPrompt.h"
#include "StatusSink.h"
#include "TestFiles.h"
#include "clsOnTop.h"
#include "modIdentity.h"
#include "modPlaySound.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <stdexcept>

namespace {

const QString kSite = QStringLiteral("www.ads.example");
const QStringList kAllowedAtStart{QStringLiteral("www.tarnwick.example")};

struct StatusRecorder : StatusSink {
    QStringList messages;
    void ShowStatus(const QString& text) override { messages.append(text); }
};

// Answers as the service gives them, in order. Made before the rig, whose end answers a prompt still open.
struct Answers {
    QList<bool> given;
    PromptService::Answered record()
    {
        return [this](bool allow) {
            given.append(allow);
        };
    }
};

// The prompt service with real list files in a folder of its own, and a window standing for the main one.
struct Rig {
    QTemporaryDir home;
    DecisionState state;
    ProductIdentity identity;
    bool mainOnTop = false;
    StatusRecorder status;
    NullWindowPlacement placement;
    clsOnTop onTop{placement};
    std::unique_ptr<Module1> lists;
    QWidget mainWindow;
    Form3::SkinHook skin;
    std::unique_ptr<SetupPrompt> prompt;

    Rig()
    {
        lists = std::make_unique<Module1>(state, home.filePath("data"), status);
        QString error;
        if (!lists->CreateMissingFiles("www.tarnwick.example", &error))
            qFatal("no list files: %s", qPrintable(error));
        lists->LoadAllowedSites();
        lists->LoadDisallowedSites();
        prompt = std::make_unique<SetupPrompt>(
            identity, *lists, onTop, [this] { return mainOnTop ? mainWindow.winId() : WId(0); },
            [this](Form3& form) {
                if (skin)
                    skin(form);
            });
    }
    Form3& show(const QString& site, Answers& answers)
    {
        prompt->ShowPrompt(site, answers.record());
        return *prompt->current();
    }
    // Each list in its three places: the rows, the file and the text the decision searches.
    bool listsAre(const QStringList& allowed, const QStringList& disallowed) const
    {
        auto same = [](SiteListStore& store, const SiteList& memory, const QStringList& rows) {
            return store.rows() == rows && ListFile::parse(readBytes(store.path())) == rows &&
                   memory.text() == SiteList::textOf(rows);
        };
        return same(lists->allowed(), state.gAllowedSites, allowed) &&
               same(lists->disallowed(), state.gDisallowedSites, disallowed);
    }
};

QToolButton* button(Form3& form, const QString& name)
{
    return form.findChild<QToolButton*>(name);
}

// Runs the deferred deletes the service asked for.
void deleteDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestForm3 : public QObject {
    Q_OBJECT
private slots:
    void controlsSitWhereTheTwipsSay();
    void everyAnswerChangesItsListAndDecides_data();
    void everyAnswerChangesItsListAndDecides();
    void closingWithoutAnAnswerBlocks_data();
    void closingWithoutAnAnswerBlocks();
    void withdrawnPromptGoesWithoutAnAnswer();
    void unwritableListStillSettlesThePopup_data();
    void unwritableListStillSettlesThePopup();
    void loadPutsThePromptOnTop_data();
    void loadPutsThePromptOnTop();
    void twoPopupsAtOnceAreAskedInTurn();
    void alwaysStoresTheHostOfThePage_data();
    void alwaysStoresTheHostOfThePage();
};

void TestForm3::controlsSitWhereTheTwipsSay()
{
    Answers answers;
    Rig rig;
    Form3& form = rig.show(kSite, answers);
    const qreal scale = form.logicalDpiX() / 96.0;
    auto px = [scale](int twips) {
        return qRound(twips * scale / 15.0);
    };
    QCOMPARE(form.windowTitle(), "Popup Detected!");
    QCOMPARE(form.size(), QSize(px(6840), px(3285)));
    QVERIFY(form.isVisible() && !form.isModal());
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(form.geometry().contains(form.screen()->availableGeometry().center()));
    QVERIFY(form.font().families().contains("Verdana"));
    QVERIFY(form.Label1->wordWrap());
    QVERIFY(form.Label1->text().contains("certain sites.  Chosing either \"Always\" option will prevent"));
    QCOMPARE(form.findChild<QLabel*>("Label3")->text(), "Current Site:");
    QCOMPARE(form.findChild<QLineEdit*>("Text1")->geometry(), QRect(px(120), px(1560), px(6555), px(285)));
    QCOMPARE(form.Text1->text(), kSite);
    QCOMPARE(button(form, "Command1")->geometry(), QRect(px(5280), px(2400), px(1455), px(855)));
    QCOMPARE(button(form, "Command1")->text(), "Allow Always");
    QCOMPARE(button(form, "Command2")->toolTip(),
             "prevents this site from displaying popups.  you will not see this window again for this site.");
    QCOMPARE(button(form, "Command4")->toolTip(), QString());
    for (const char* name : {"Command1", "Command2", "Command3", "Command4"})
        QVERIFY2(!button(form, name)->icon().isNull(), name);
    QCOMPARE(form.SkinLabel1.size(), 1);
    QVERIFY(form.SkinLabel1.constFirst()->objectName() == "SkinLabel1" && form.SkinLabel1.constFirst()->isHidden());
}

void TestForm3::everyAnswerChangesItsListAndDecides_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed"); // the box's text when the button is pressed
    QTest::addColumn<bool>("allow");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("disallowed");
    // One line a row: the button, the box's text, the answer, and the lists afterwards.
    auto row = [](const char* title, const char* name, const QString& typed, bool allow, const QStringList& allowed,
                  const QStringList& disallowed = {}) {
        QTest::newRow(title) << QString::fromLatin1(name) << typed << allow << allowed << disallowed;
    };
    const QStringList start = kAllowedAtStart;
    row("Allow Always", "Command1", kSite, true, start + QStringList{kSite});
    row("Block Always", "Command2", kSite, false, start, {kSite});
    row("Allow Now", "Command3", kSite, true, start);
    row("Block Now", "Command4", kSite, false, start);
    row("edited shorter", "Command1", "ads.example", true, start + QStringList{"ads.example"});
    row("listed again", "Command1", "www.tarnwick.example", true, start + start);
    row("Allow Always, empty", "Command1", "", true, start);
    row("Allow Always, a space", "Command1", " ", true, start);
    row("Block Always, empty", "Command2", "", false, start);
    row("Block Always, a space", "Command2", " ", false, start);
}

void TestForm3::everyAnswerChangesItsListAndDecides()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(bool, allow);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, disallowed);
    Answers answers;
    Rig rig;
    QPointer<Form3> form = &rig.show(kSite, answers);
    form->Text1->clear();
    QTest::keyClicks(form->Text1, typed);

    button(*form, name)->click();
    QCOMPARE(answers.given, QList<bool>{allow});
    QVERIFY(rig.listsAre(allowed, disallowed));
    QVERIFY(rig.status.messages.isEmpty());
    QVERIFY(form->isHidden() && !rig.prompt->current());
    // Exactly one answer: nothing done to the window afterwards gives another.
    form->close();
    button(*form, "Command3")->click();
    deleteDeferred();
    QVERIFY(form.isNull());
    QCOMPARE(answers.given.size(), 1);
}

void TestForm3::closingWithoutAnAnswerBlocks_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("program ends") << "end";
}

void TestForm3::closingWithoutAnAnswerBlocks()
{
    QFETCH(QString, how);
    Answers answers;
    Rig rig;
    QPointer<Form3> form = &rig.show(kSite, answers);
    if (how == "close")
        form->close();
    else if (how == "escape")
        QTest::keyClick(form->Text1, Qt::Key_Escape);
    else
        rig.prompt.reset();
    deleteDeferred();
    QVERIFY(form.isNull());
    QCOMPARE(answers.given, QList<bool>{false});
    QVERIFY(rig.listsAre(kAllowedAtStart, {}));
}

void TestForm3::withdrawnPromptGoesWithoutAnAnswer()
{
    Answers answers;
    Rig rig;
    QPointer<Form3> form = &rig.show(kSite, answers);
    rig.prompt->WithdrawPrompt();
    deleteDeferred();
    QVERIFY(form.isNull());
    QVERIFY(answers.given.isEmpty());
    QVERIFY(rig.listsAre(kAllowedAtStart, {}));
    // The next question gets a prompt of its own, answered as usual.
    Form3& next = rig.show(kSite, answers);
    next.Command4->click();
    QCOMPARE(answers.given, QList<bool>{false});
}

void TestForm3::unwritableListStillSettlesThePopup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allow");
    QTest::newRow("Allow Always") << "Command1" << true;
    QTest::newRow("Block Always") << "Command2" << false;
}

void TestForm3::unwritableListStillSettlesThePopup()
{
    QFETCH(QString, name);
    QFETCH(bool, allow);
    Answers answers;
    Rig rig;
    // A folder in place of the list file: no write reaches it, not even as root.
    const QString path = allow ? rig.lists->allowed().path() : rig.lists->disallowed().path();
    QVERIFY(QFile::remove(path) && QDir().mkdir(path));
    button(rig.show(kSite, answers), name)->click();
    QCOMPARE(answers.given, QList<bool>{allow});
    QCOMPARE(rig.status.messages.size(), 1);
    QVERIFY2(rig.status.messages.constFirst().startsWith("Could not write " + path),
             qPrintable(rig.status.messages.constFirst()));
    QCOMPARE(rig.lists->allowed().rows(), kAllowedAtStart);
    QVERIFY(rig.lists->disallowed().rows().isEmpty());
    QCOMPARE(rig.state.gAllowedSites.text(), "www.tarnwick.example\r\n");
    QVERIFY(rig.state.gDisallowedSites.text().isEmpty());
}

void TestForm3::loadPutsThePromptOnTop_data()
{
    QTest::addColumn<bool>("onTop");
    QTest::newRow("main window on top") << true;
    QTest::newRow("main window normal") << false;
}

void TestForm3::loadPutsThePromptOnTop()
{
    QFETCH(bool, onTop);
    Answers answers;
    Rig rig;
    rig.mainOnTop = onTop;
    rig.identity.gUseSkin = true;
    // The skin comes last, with the box filled and the topmost steps done; its failure is no failure.
    qsizetype callsWhenSkinned = -1;
    QString textWhenSkinned;
    rig.skin = [&](Form3& form) {
        callsWhenSkinned = rig.placement.calls().size();
        textWhenSkinned = form.Text1->text();
        throw std::runtime_error("no skin today");
    };
    QTest::ignoreMessage(QtWarningMsg, "the prompt goes on without its skin: no skin today");
    Form3& form = rig.show(kSite, answers);
    const WId main = rig.mainWindow.winId();
    QList<QPair<WId, bool>> calls;
    for (const NullWindowPlacement::Call& call : rig.placement.calls())
        calls.append({call.window, call.topmost});
    if (onTop)
        QCOMPARE(calls, (QList<QPair<WId, bool>>{{main, false}, {form.winId(), true}, {main, true}}));
    else
        QCOMPARE(calls, (QList<QPair<WId, bool>>{{form.winId(), true}}));
    QCOMPARE(callsWhenSkinned, calls.size());
    QCOMPARE(textWhenSkinned, kSite);
    QVERIFY(form.isVisible());
    // Loaded once: a second load repeats nothing.
    form.Load();
    QCOMPARE(rig.placement.calls().size(), calls.size());
    QVERIFY(answers.given.isEmpty());
}

void TestForm3::twoPopupsAtOnceAreAskedInTurn()
{
    Answers first, second, third;
    Rig rig;
    PromptQueue queue(rig.state, *rig.prompt);
    queue.Ask(kSite, first.record());
    QPointer<Form3> firstForm = rig.prompt->current();
    queue.Ask(kSite, second.record());
    queue.Ask("www.other.example", third.record());
    // One question at a time: the others wait for the prompt on screen.
    QCOMPARE(queue.waiting(), std::size_t(2));
    QCOMPARE(rig.prompt->current(), firstForm.data());

    button(*firstForm, "Command1")->click();
    QCOMPARE(first.given, QList<bool>{true});
    // The same site is settled by the list it has just joined; another site gets a prompt of its own.
    QCOMPARE(second.given, QList<bool>{true});
    QVERIFY(third.given.isEmpty());
    Form3* thirdForm = rig.prompt->current();
    QVERIFY(thirdForm && thirdForm != firstForm);
    QCOMPARE(thirdForm->Text1->text(), "www.other.example");

    button(*thirdForm, "Command4")->click();
    QCOMPARE(third.given, QList<bool>{false});
    QVERIFY(!queue.isPromptOpen());
    // Two prompts in all, each put on top once.
    QCOMPARE(rig.placement.calls().size(), 2);
    QVERIFY(rig.listsAre(kAllowedAtStart + QStringList{kSite}, {}));
}

void TestForm3::alwaysStoresTheHostOfThePage_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("sameSite");
    QTest::addColumn<QString>("otherSite");
    QTest::newRow("user part") << "http://www.bank.example:login@evil.test/"
                               << "evil.test"
                               << "https://www.evil.test/next"
                               << "https://www.bank.example/";
    QTest::newRow("punycode and port") << "https://me@xn--bcher-kva.example:8443/"
                                       << "xn--bcher-kva.example:8443"
                                       << "http://bücher.example/"
                                       << "http://buecher.example/";
    QTest::newRow("ipv6") << "http://[::1]:9222/"
                          << "[::1]:9222"
                          << "http://[0:0:0:0:0:0:0:1]/"
                          << "http://[::2]:9222/";
}

void TestForm3::alwaysStoresTheHostOfThePage()
{
    QFETCH(QString, address);
    QFETCH(QString, site);
    QFETCH(QString, sameSite);
    QFETCH(QString, otherSite);
    // The whole path of a popup: a browser window, its decision sink, the queue and the real prompt.
    Rig rig;
    FakeOptions options;
    options.check2 = true;
    NullSoundService sound;
    modPlaySound player{sound};
    CountingPump pump;
    DecisionContext context(rig.state, options, player, pump, *rig.prompt, QStringLiteral("/nonexistent/pop.wav"));
    QSignalSpy decided(&context, &DecisionContext::Decided);
    auto window = std::make_shared<FakeBrowserWindow>(address);
    IE_Class sink(context);
    sink.IEctl(window);

    auto popup = window->openPopup();
    Form3* form = rig.prompt->current();
    QVERIFY(form);
    QCOMPARE(form->Text1->text(), site);
    button(*form, "Command1")->click();
    QVERIFY(popup.settled() && !popup.blocked());
    QCOMPARE(decided.size(), 1);
    QCOMPARE(decided[0][0].toString(), site);
    QVERIFY(rig.listsAre(kAllowedAtStart + QStringList{site}, {}));
    deleteDeferred();

    // The stored entry settles the same host again, however the browser spells it, and no other.
    window->navigate(sameSite);
    QVERIFY(!window->openPopup().blocked());
    QVERIFY(!rig.prompt->current());
    window->navigate(otherSite);
    auto other = window->openPopup();
    QVERIFY(rig.prompt->current());
    QVERIFY(!other.settled());
    button(*rig.prompt->current(), "Command4")->click();
    QVERIFY(other.blocked());
}

QTEST_MAIN(TestForm3)
#include "tst_form3.moc"
