/*
 * Keeps the service's accounts, sign-on sessions, superseded IM tokens, short-lived flow tickets,
 * SMS codes and tracking records in one SQLite database. The methods that run statements take
 * m_mutex, except FindAccountWhere, whose callers already hold it. Every query goes through the
 * Statement helper, which binds parameters in order, finalises on leaving scope and prints
 * database faults to stderr. Open must succeed before any other call: it opens or creates the
 * file, waits up to five seconds on locks and applies the schema. All stored times are whole
 * seconds from Now(), and expiry, interval and superseded-token checks compare against that clock.
 */
#include "ServiceStore.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace {

std::int64_t Now()
{
    // Whole seconds since the Unix epoch from the system clock; every created, sent, expires,
    // ended and received column holds this unit.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string RandomHex(int bytes)
{
    // Fills bytes/4 32-bit words from the system's random source, so bytes must be a multiple of
    // 4: 8 gives two words and 16 hex digits, 16 gives 32 digits.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return raw.toHex().toStdString();
}

std::string RandomDigits(int count)
{
    std::string digits;
    for (int i = 0; i < count; ++i) {
        // Each character is an independent digit from 0 to 9, so a code may start with zeros; the
        // code column is TEXT, so they survive storage.
        digits += static_cast<char>('0' + QRandomGenerator::system()->bounded(10));
    }
    return digits;
}

const char* PurposeName(ServiceStore::Purpose purpose)
{
    // Anything but Register maps to "reset". The name is what the purpose columns of flows and
    // sms_codes hold, so a flow or code made for one purpose never matches a lookup for the other.
    return purpose == ServiceStore::Purpose::Register ? "register" : "reset";
}

// How long the IM tokens of sessions that a later sign-in ended are told apart from unknown ones.
constexpr std::int64_t kSupersededSeconds = std::int64_t{24} * 3600;

// Runs on every Open; IF NOT EXISTS makes it create missing tables and leave existing ones
// untouched. WAL lets readers go on while a writer commits. sms_codes keys on mobile and purpose,
// so one code is kept per number and purpose, and accounts makes user_id and im_account unique as
// well as mobile.
constexpr const char* kSchema = R"(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS accounts(
  mobile TEXT PRIMARY KEY, salt TEXT NOT NULL, password TEXT NOT NULL,
  user_id INTEGER NOT NULL UNIQUE, im_account TEXT NOT NULL UNIQUE,
  blocked INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  ticket TEXT PRIMARY KEY, mobile TEXT NOT NULL, im_token TEXT NOT NULL, created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_mobile ON sessions(mobile);
CREATE TABLE IF NOT EXISTS superseded(
  im_token TEXT PRIMARY KEY, mobile TEXT NOT NULL, ended INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS flows(
  ticket TEXT PRIMARY KEY, mobile TEXT NOT NULL, purpose TEXT NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sms_codes(
  mobile TEXT NOT NULL, purpose TEXT NOT NULL, code TEXT NOT NULL, sent INTEGER NOT NULL,
  expires INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(mobile, purpose));
CREATE TABLE IF NOT EXISTS tracks(
  id INTEGER PRIMARY KEY, action TEXT NOT NULL, mobile INTEGER NOT NULL, record TEXT NOT NULL,
  received INTEGER NOT NULL);
)";

} // namespace

// One prepared statement, finalised when it goes out of scope.
class ServiceStore::Statement
{
public:
    Statement(sqlite3* db, const char* sql)
        : m_db(db)
    {
        // A failed prepare is reported and leaves m_statement null; StepIs then answers false, so
        // the caller sees an empty result.
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            Report();
        }
    }
    // Finalising a null statement does nothing, so a failed prepare needs no special case here.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(const std::string& text)
    {
        // Each Bind takes the next placeholder, counting from 1, so the binds must be chained in
        // the order of the ? marks. SQLITE_TRANSIENT makes SQLite copy the text, so a temporary
        // string may die right after the call.
        sqlite3_bind_text(m_statement, ++m_bound, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(std::int64_t number)
    {
        sqlite3_bind_int64(m_statement, ++m_bound, number);
        return *this;
    }
    // True while there is a row to read.
    bool Step() { return StepIs(SQLITE_ROW); }
    // True when a statement that returns no rows ran.
    bool Run() { return StepIs(SQLITE_DONE); }
    [[nodiscard]] std::string Text(int column) const
    {
        // A NULL column reads as an empty string; the copy stays valid after the next step, unlike
        // SQLite's pointer.
        const auto* text = sqlite3_column_text(m_statement, column);
        return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
    }
    [[nodiscard]] std::int64_t Int(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    // A step's result; anything but a row or the end (a constraint refusing a duplicate aside) is
    // a fault of the database, which the console shows rather than passing it off as "not found".
    bool StepIs(int wanted)
    {
        if (m_statement == nullptr) {
            return false;
        }
        const int result = sqlite3_step(m_statement);
        // A constraint failure, such as a second account on the same mobile, goes unreported and
        // returns false like any miss.
        if (result != SQLITE_ROW && result != SQLITE_DONE && result != SQLITE_CONSTRAINT) {
            Report();
        }
        return result == wanted;
    }
    void Report() const { std::fprintf(stderr, "database error: %s\n", sqlite3_errmsg(m_db)); }

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_bound = 0;
};

ServiceStore::~ServiceStore()
{
    // sqlite3_close does nothing on a null handle, as left by a failed Open. Statements live only
    // inside methods, so none is still open here.
    sqlite3_close(m_db);
}

std::optional<std::string> ServiceStore::Open(const std::string& path)
{
    const std::lock_guard lock(m_mutex);
    // FULLMUTEX also serialises the connection inside SQLite. Even a failed open may hand back a
    // handle carrying the error message, which must still be closed; a null handle means none
    // could be allocated.
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string error = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        return error;
    }
    // A write then waits up to 5000 ms for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(m_db, 5000);
    char* error = nullptr;
    // sqlite3_exec runs the schema's statements in turn and stops at the first error, whose
    // message it allocates and the caller must free.
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(m_db);
        m_db = nullptr;
        return text;
    }
    return std::nullopt;
}

std::string ServiceStore::PasswordDigest(const std::string& salt, const std::string& password) const
{
    // SHA-256 over the salt followed by the password, as 64 lowercase hex digits; CheckPassword
    // recomputes it with the stored salt.
    return QCryptographicHash::hash(QByteArray::fromStdString(salt + password), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool ServiceStore::CreateAccount(const std::string& mobile, const std::string& password)
{
    const std::lock_guard lock(m_mutex);
    // The fallback covers a failed query. On an empty table COALESCE also gives 10000 + 1, so the
    // first account is user 10001 with IM account exa10001.
    std::int64_t userId = 10001;
    {
        // Reading MAX + 1 and inserting under the same lock keeps two calls through this store
        // from picking the same id.
        Statement next(m_db, "SELECT COALESCE(MAX(user_id), 10000) + 1 FROM accounts");
        if (next.Step()) {
            userId = next.Int(0);
        }
    }
    const std::string salt = RandomHex(8);
    // Run is false when the mobile is already registered: the primary key refuses the row, and
    // StepIs does not report constraint failures.
    return Statement(m_db, "INSERT INTO accounts(mobile, salt, password, user_id, im_account, created) "
                           "VALUES(?, ?, ?, ?, ?, ?)")
        .Bind(mobile)
        .Bind(salt)
        .Bind(PasswordDigest(salt, password))
        .Bind(userId)
        .Bind("exa" + std::to_string(userId))
        .Bind(Now())
        .Run();
}

std::optional<ServiceStore::Account> ServiceStore::FindAccountWhere(const char* column,
                                                                    const std::string& value)
{
    // Takes no lock: FindAccount, FindAccountByImAccount and AccountOfTicket hold m_mutex when
    // they call it. column becomes part of the SQL text while value is bound. Both columns used
    // are unique, so at most one row matches; a nonzero blocked reads as true.
    const std::string sql =
        std::string("SELECT mobile, user_id, im_account, blocked FROM accounts WHERE ") + column + " = ?";
    Statement query(m_db, sql.c_str());
    query.Bind(value);
    if (!query.Step()) {
        return std::nullopt;
    }
    return Account{query.Text(0), query.Int(1), query.Text(2), query.Int(3) != 0};
}

std::optional<ServiceStore::Account> ServiceStore::FindAccount(const std::string& mobile)
{
    const std::lock_guard lock(m_mutex);
    return FindAccountWhere("mobile", mobile);
}

std::optional<ServiceStore::Account> ServiceStore::FindAccountByImAccount(const std::string& imAccount)
{
    const std::lock_guard lock(m_mutex);
    return FindAccountWhere("im_account", imAccount);
}

bool ServiceStore::CheckPassword(const std::string& mobile, const std::string& password)
{
    const std::lock_guard lock(m_mutex);
    Statement query(m_db, "SELECT salt, password FROM accounts WHERE mobile = ?");
    query.Bind(mobile);
    // False both for an unknown mobile and for a wrong password; the result does not tell the two
    // apart.
    return query.Step() && PasswordDigest(query.Text(0), password) == query.Text(1);
}

bool ServiceStore::SetPassword(const std::string& mobile, const std::string& password)
{
    const std::lock_guard lock(m_mutex);
    // A fresh salt on every change, so the same password gives a different digest each time.
    const std::string salt = RandomHex(8);
    // sqlite3_changes counts the rows this UPDATE touched, so an unknown mobile gives false
    // although the statement ran.
    return Statement(m_db, "UPDATE accounts SET salt = ?, password = ? WHERE mobile = ?")
               .Bind(salt)
               .Bind(PasswordDigest(salt, password))
               .Bind(mobile)
               .Run() &&
           sqlite3_changes(m_db) == 1;
}

bool ServiceStore::SetBlocked(const std::string& mobile, bool blocked)
{
    const std::lock_guard lock(m_mutex);
    // Setting the value the row already has still counts as one change, so only an unknown mobile
    // gives false.
    return Statement(m_db, "UPDATE accounts SET blocked = ? WHERE mobile = ?")
               .Bind(std::int64_t{blocked ? 1 : 0})
               .Bind(mobile)
               .Run() &&
           sqlite3_changes(m_db) == 1;
}

std::optional<ServiceStore::Session> ServiceStore::StartSession(const std::string& mobile)
{
    const std::lock_guard lock(m_mutex);
    // One place per account, the newest: the account's older sessions end here, so that an older
    // place coming back (its automatic IM sign-in with its old token) is refused instead of
    // signing out this one. Their IM tokens are kept a day as superseded, which the IM service
    // answers otherwise than a token it never knew.
    Statement(m_db, "DELETE FROM superseded WHERE ended < ?").Bind(Now() - kSupersededSeconds).Run();
    // Copying has to come before the DELETE below; in the other order the old tokens would be
    // gone. OR REPLACE restamps a token already listed. Pruning happens only here: a token ended
    // at second 1000 is dropped by the first StartSession after second 87400.
    Statement(m_db, "INSERT OR REPLACE INTO superseded(im_token, mobile, ended) "
                    "SELECT im_token, mobile, ? FROM sessions WHERE mobile = ?")
        .Bind(Now())
        .Bind(mobile)
        .Run();
    Statement(m_db, "DELETE FROM sessions WHERE mobile = ?").Bind(mobile).Run();
    // The ticket is "TGT-" followed by 32 hex digits; the IM token is another 32, kept in sessions
    // for CheckImToken.
    Session session{"TGT-" + RandomHex(16), mobile, RandomHex(16)};
    if (!Statement(m_db, "INSERT INTO sessions(ticket, mobile, im_token, created) VALUES(?, ?, ?, ?)")
             .Bind(session.ticket)
             .Bind(mobile)
             .Bind(session.imToken)
             .Bind(Now())
             .Run()) {
        // The older sessions are already gone and their tokens superseded, so a failed insert
        // leaves the account with no session.
        return std::nullopt;
    }
    return session;
}

std::optional<ServiceStore::Account> ServiceStore::AccountOfTicket(const std::string& ticket)
{
    const std::lock_guard lock(m_mutex);
    std::string mobile;
    {
        // The ticket query is finalised when this scope ends, before FindAccountWhere prepares its
        // own. A blocked account is still returned; the caller reads its flag.
        Statement query(m_db, "SELECT mobile FROM sessions WHERE ticket = ?");
        query.Bind(ticket);
        if (!query.Step()) {
            return std::nullopt;
        }
        mobile = query.Text(0);
    }
    return FindAccountWhere("mobile", mobile);
}

ServiceStore::ImToken ServiceStore::CheckImToken(const std::string& imAccount, const std::string& token)
{
    const std::lock_guard lock(m_mutex);
    // A token counts only together with its own IM account: the right token sent with another
    // account's IM name is Unknown.
    Statement live(m_db, "SELECT 1 FROM sessions JOIN accounts USING(mobile) "
                         "WHERE accounts.im_account = ? AND sessions.im_token = ?");
    live.Bind(imAccount).Bind(token);
    if (live.Step()) {
        return ImToken::Valid;
    }
    Statement superseded(m_db, "SELECT 1 FROM superseded JOIN accounts USING(mobile) "
                               "WHERE accounts.im_account = ? AND superseded.im_token = ?");
    superseded.Bind(imAccount).Bind(token);
    return superseded.Step() ? ImToken::Superseded : ImToken::Unknown;
}

std::vector<std::string> ServiceStore::LiveTickets(const std::string& mobile)
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> tickets;
    // Oldest first. StartSession leaves at most one session per mobile.
    Statement query(m_db, "SELECT ticket FROM sessions WHERE mobile = ? ORDER BY created");
    query.Bind(mobile);
    while (query.Step()) {
        tickets.push_back(query.Text(0));
    }
    return tickets;
}

std::vector<std::string> ServiceStore::EndSessions(const std::string& mobile)
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> tickets;
    // RETURNING yields each deleted session's ticket as a row. Unlike StartSession, this does not
    // add the ended tokens to superseded, so CheckImToken answers Unknown for them afterwards.
    Statement ended(m_db, "DELETE FROM sessions WHERE mobile = ? RETURNING ticket");
    ended.Bind(mobile);
    while (ended.Step()) {
        tickets.push_back(ended.Text(0));
    }
    return tickets;
}

std::optional<std::string> ServiceStore::StartFlow(const std::string& mobile, Purpose purpose,
                                                   std::int64_t lifetimeSeconds)
{
    const std::lock_guard lock(m_mutex);
    // Expired flows are pruned only here; FlowMobile checks expiry itself, so a stale row is never
    // honoured before it is pruned.
    Statement(m_db, "DELETE FROM flows WHERE expires < ?").Bind(Now()).Run();
    // The ticket is "FLOW-" followed by 32 hex digits. One mobile may hold several flows at once,
    // each with its own ticket.
    std::string ticket = "FLOW-" + RandomHex(16);
    if (!Statement(m_db, "INSERT INTO flows(ticket, mobile, purpose, expires) VALUES(?, ?, ?, ?)")
             .Bind(ticket)
             .Bind(mobile)
             .Bind(std::string(PurposeName(purpose)))
             .Bind(Now() + lifetimeSeconds)
             .Run()) {
        return std::nullopt;
    }
    return ticket;
}

std::optional<std::string> ServiceStore::FlowMobile(const std::string& ticket, Purpose purpose)
{
    const std::lock_guard lock(m_mutex);
    // expires >= now keeps a flow valid through its last second: started at 1000 with a lifetime
    // of 600, it still answers at 1600 but not at 1601. The purpose must match too.
    Statement query(m_db, "SELECT mobile FROM flows WHERE ticket = ? AND purpose = ? AND expires >= ?");
    query.Bind(ticket).Bind(std::string(PurposeName(purpose))).Bind(Now());
    if (!query.Step()) {
        return std::nullopt;
    }
    return query.Text(0);
}

void ServiceStore::EndFlow(const std::string& ticket)
{
    const std::lock_guard lock(m_mutex);
    // Deleting an unknown ticket is no error, so ending a flow twice does nothing more.
    Statement(m_db, "DELETE FROM flows WHERE ticket = ?").Bind(ticket).Run();
}

ServiceStore::IssuedCode ServiceStore::IssueCode(const std::string& mobile, Purpose purpose,
                                                 std::int64_t lifetimeSeconds, std::int64_t intervalSeconds)
{
    const std::lock_guard lock(m_mutex);
    const std::int64_t now = Now();
    {
        Statement last(m_db, "SELECT sent FROM sms_codes WHERE mobile = ? AND purpose = ?");
        last.Bind(mobile).Bind(std::string(PurposeName(purpose)));
        // Throttled when the last code for this number and purpose is younger than the interval:
        // sent at 1000 with an interval of 60, a request at 1059 is refused, one at 1060 gets a
        // new code. The true in the result marks the refusal.
        if (last.Step() && now - last.Int(0) < intervalSeconds) {
            return {{}, true};
        }
    }
    std::string code = RandomDigits(6);
    // OR REPLACE overwrites the earlier code and clears used, so only the newest code for a number
    // and purpose can pass CheckCode.
    if (!Statement(m_db, "INSERT OR REPLACE INTO sms_codes(mobile, purpose, code, sent, expires, used) "
                         "VALUES(?, ?, ?, ?, ?, 0)")
             .Bind(mobile)
             .Bind(std::string(PurposeName(purpose)))
             .Bind(code)
             .Bind(now)
             .Bind(now + lifetimeSeconds)
             .Run()) {
        // A failed write returns an empty IssuedCode rather than a code that was never stored.
        return {};
    }
    return {code, false};
}

bool ServiceStore::AgeCodes(const std::string& mobile, std::int64_t seconds)
{
    const std::lock_guard lock(m_mutex);
    // Moves sent back by the given seconds for every purpose of the number, which lets the next
    // IssueCode pass the interval: a code sent at 1000 and aged by 60 reads as sent at 940.
    // expires is left as it was, and the result is true even when no row matched.
    return Statement(m_db, "UPDATE sms_codes SET sent = sent - ? WHERE mobile = ?")
        .Bind(seconds)
        .Bind(mobile)
        .Run();
}

ServiceStore::CodeCheck ServiceStore::CheckCode(const std::string& mobile, Purpose purpose,
                                                const std::string& code)
{
    const std::lock_guard lock(m_mutex);
    Statement query(m_db, "SELECT code, expires, used FROM sms_codes WHERE mobile = ? AND purpose = ?");
    query.Bind(mobile).Bind(std::string(PurposeName(purpose)));
    // A missing, used or mismatched code is Wrong before expiry is looked at, so a wrong guess at
    // an expired code gives Wrong, not Expired.
    if (!query.Step() || query.Int(2) != 0 || query.Text(0) != code) {
        return CodeCheck::Wrong;
    }
    // Expired from the expiry second on: with expires 1300 the code passes at 1299 and is Expired
    // at 1300. Checking does not spend the code; UseCode does.
    return query.Int(1) > Now() ? CodeCheck::Ok : CodeCheck::Expired;
}

void ServiceStore::UseCode(const std::string& mobile, Purpose purpose)
{
    const std::lock_guard lock(m_mutex);
    // After this CheckCode answers Wrong for the code until IssueCode stores a new one.
    Statement(m_db, "UPDATE sms_codes SET used = 1 WHERE mobile = ? AND purpose = ?")
        .Bind(mobile)
        .Bind(std::string(PurposeName(purpose)))
        .Run();
}

std::optional<std::string> ServiceStore::LatestCode(const std::string& mobile)
{
    const std::lock_guard lock(m_mutex);
    // Looks across both purposes; codes sent in the same second are ordered by rowid, the larger
    // first.
    Statement query(m_db,
                    "SELECT code FROM sms_codes WHERE mobile = ? ORDER BY sent DESC, rowid DESC LIMIT 1");
    query.Bind(mobile);
    if (!query.Step()) {
        return std::nullopt;
    }
    return query.Text(0);
}

bool ServiceStore::AddTrack(const std::string& action, std::int64_t mobile, const std::string& record)
{
    const std::lock_guard lock(m_mutex);
    // mobile is bound as an integer, unlike the TEXT mobiles of the other tables; received is the
    // time of arrival here.
    return Statement(m_db, "INSERT INTO tracks(action, mobile, record, received) VALUES(?, ?, ?, ?)")
        .Bind(action)
        .Bind(mobile)
        .Bind(record)
        .Bind(Now())
        .Run();
}

std::vector<std::string> ServiceStore::Tracks(const std::string& action)
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> records;
    // Ordered by id, the integer primary key each inserted record receives, so records for an
    // action come back as a list in the order they were stored.
    Statement query(m_db, "SELECT record FROM tracks WHERE action = ? ORDER BY id");
    query.Bind(action);
    while (query.Step()) {
        records.push_back(query.Text(0));
    }
    return records;
}
