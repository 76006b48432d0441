// Which temporaries in a full expression holding a co_await a compiler destroys twice. Each form runs in a
// process of its own (the argument names it), built with AddressSanitizer; coawait-probe.sh runs them all.
// The awaited coroutines really suspend (a timer), as the application's do.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

struct Row {
    QString id;
    double price = 0;
};
struct Changes {
    std::optional<QString> name;
    std::optional<double> price;
};
struct Service {
    QString name;
    explicit Service(QString n) : name(std::move(n)) {}
    // The coroutine holds only the this pointer and reads name after the suspension, so the
    // Service must outlive the await. In form 27 it is a temporary that lasts until the full
    // expression ends, and the result is 16 + 16 = 32.
    QCoro::Task<int> run(QString s) const
    {
        co_await QCoro::sleepFor(1ms);
        co_return int(s.size() + name.size());
    }
};
struct Pricing {
    QString currency;
};

QCoro::Task<int> takeString(QString s)
{
    co_await QCoro::sleepFor(1ms);
    co_return int(s.size());
}
// The coroutine frame holds the reference, not a copy, so the caller's string must still exist
// when the timer resumes it. Form 25 passes a temporary, which lasts because the co_await is in
// the same full expression.
QCoro::Task<int> takeRef(const QString& s)
{
    co_await QCoro::sleepFor(1ms);
    co_return int(s.size());
}
QCoro::Task<int> takeOptional(std::optional<QString> s)
{
    co_await QCoro::sleepFor(1ms);
    // -1 tells an absent string from a present but empty one, which gives 0.
    co_return s ? int(s->size()) : -1;
}
QCoro::Task<int> takeRow(Row r)
{
    co_await QCoro::sleepFor(1ms);
    co_return int(r.id.size());
}
QCoro::Task<int> takeList(QList<QString> l)
{
    co_await QCoro::sleepFor(1ms);
    co_return int(l.size());
}
QCoro::Task<int> takeVariant(QVariant v)
{
    co_await QCoro::sleepFor(1ms);
    co_return int(v.toString().size());
}
QCoro::Task<int> takeJson(QJsonObject o)
{
    co_await QCoro::sleepFor(1ms);
    co_return int(o.size());
}
QCoro::Task<int> takeFunction(std::function<int()> f)
{
    co_await QCoro::sleepFor(1ms);
    co_return f();
}
// Takes the lambda as its own type, so form 11 puts the closure itself into the frame, where form
// 10 first wraps it in a std::function.
template <typename F>
QCoro::Task<int> takeCallable(F f)
{
    co_await QCoro::sleepFor(1ms);
    co_return f();
}
QCoro::Task<QString> getString(QString s)
{
    co_await QCoro::sleepFor(1ms);
    co_return s + s;
}
QCoro::Task<Pricing> getPricing()
{
    co_await QCoro::sleepFor(1ms);
    co_return Pricing{QString(16, QLatin1Char('I'))};
}
QString twice(const QString& s)
{
    return s + s;
}
Row copyWith(const Row& row, const Changes& c)
{
    Row r = row;
    if (c.name)
        r.id = *c.name;
    return r;
}

// Runs form <n>; <flag> picks the branch of a ?:. Answers false when there is no form <n>.
QCoro::Task<bool> runForm(int n, bool flag)
{
    // Sixteen characters make the printed results predictable: form 24 gives 32, and form 1 gives
    // 16 with the flag and -1 without.
    QString s(16, QLatin1Char('a'));
    const std::optional<QString> maybe = s;
    const Row row{s, 1};
    int r = 0;
    switch (n) {
    // Forms the check rejects.
    case 1: r = co_await takeOptional(flag ? std::optional<QString>(s) : std::nullopt); break;
    case 2: r = co_await takeString(flag ? s : QString()); break;
    case 3: r = co_await takeString(twice(flag ? s : QString())); break;
    // The await runs only when flag is false: the result is 0 with the flag and 32 without. The
    // braces end the scope of c here, since a jump to a later case past its initialisation would
    // not compile.
    case 4: { const QString c = flag ? QString() : co_await getString(s); r = int(c.size()); break; }
    case 5: { const std::optional<QString> cur = flag ? maybe : std::nullopt;
              const QString c = cur ? *cur : (co_await getPricing()).currency; r = int(c.size()); break; }
    case 6: r = co_await (flag ? takeString(s) : takeString(QString())); break;
    case 7: r = co_await takeRow(Row{s, 1}); break;
    case 8: r = co_await takeRow({s, 1}); break;
    case 9: r = co_await takeRow(copyWith(row, {.name = s})); break;
    case 10: r = co_await takeFunction([s] { return int(s.size()); }); break;
    case 11: r = co_await takeCallable([s] { return int(s.size()); }); break;
    case 12: r = co_await takeString(flag ? row.id : maybe.value()); break; // two lvalues
    case 13: r = co_await takeRow(copyWith(row, {.price = 2.0})); break;    // braced, QString members empty
    case 14: r = co_await takeList({}); break;                              // value-initialised
    // Forms the check lets through.
    case 20: r = co_await takeString(QString::number(12345)); break;
    case 21: r = co_await takeString(maybe.value_or(QString())); break;
    case 22: r = co_await takeVariant(QVariant(s)); break;
    case 23: r = co_await takeVariant(s); break;
    case 24: r = co_await takeString(s + s); break;
    case 25: r = co_await takeRef(twice(s)); break;
    case 26: r = co_await takeOptional(s); break;
    case 27: r = co_await Service(s).run(s); break;
    case 28: r = co_await takeString(co_await getString(s)); break;
    case 29: r = co_await takeList(QList<QString>() << s << s); break;
    case 30: r = co_await takeJson(QJsonObject::fromVariantMap(QVariantMap())); break;
    // Returns before the printf, so an unknown number prints no result line.
    default: co_return false;
    }
    std::printf("form %d: %d\n", n, r);
    co_return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // waitFor runs an event loop until the task ends; the timers need one, so app must exist
    // first. A second argument sets the flag whatever its text. Text that is not a number becomes
    // 0 in atoi, and as there is no form 0 the exit code is 3.
    const bool known = QCoro::waitFor(runForm(std::atoi(argv[1]), argc > 2));
    return known ? 0 : 3;
}
