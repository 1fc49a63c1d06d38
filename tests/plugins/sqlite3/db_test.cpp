// Statements, values, selections and failures of the record store, on a real
// file in a fresh folder and, where both engines must agree, on a fresh
// database of the tests' PostgreSQL server too.
#include "zantrix/plugins/sqlite3/db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include "tests/plugins/sqlite3/store_folder.h"
#include "zantrix/framework/errors.h"

namespace {

using namespace zantrix_test;
using zdb::DB;

zf::DateTime at(const char* text) { return zf::parse_datetime(text); }

template <class T>
std::vector<T> all(std::span<const T> cells) {
  return {cells.begin(), cells.end()};
}
std::vector<std::string> all(const zf::TextCells& cells) {
  return {cells.begin(), cells.end()};
}

// ---- Statement texts -------------------------------------------------------

using Statements = EitherStore;
ZANTRIX_ON_EITHER_STORE(Statements);

TEST_P(Statements, SelectUpdateDeleteAndDrop) {
  DB db;
  for (int i = 1; i <= 3; ++i) db.insert_records("balance", balance_row(i, {{"remark", "x"}}));
  const zf::Table found = db.select_records("balance", {}, {{"remark", "x"}, {"id", 3}});
  EXPECT_EQ(db.last_statement(), R"(SELECT * FROM balance WHERE remark="x" AND id=3 )");
  ASSERT_EQ(found.rows(), 1u);
  EXPECT_EQ(found.column("broker_account_id").integers()[0], 3);

  db.update_records("position", {{"quantity", 2}, {"holding_price", 10.5}}, {{"id", 7}});
  EXPECT_EQ(db.last_statement(), "UPDATE position SET quantity=2 ,holding_price=10.5 WHERE id=7 ");
  db.update_records("position", {{"quantity", 2}});
  EXPECT_EQ(db.last_statement(), "UPDATE position SET quantity=2 ");

  db.delete_records("balance");
  EXPECT_EQ(db.last_statement(), "DELETE FROM balance ");
  EXPECT_EQ(count("balance"), 0);
  db.delete_table("position");
  EXPECT_EQ(db.last_statement(), "DROP TABLE position");
  EXPECT_THROW(db.select_records("position"), zdb::DatabaseError);
}

TEST_P(Statements, InsertIsRunAndQuotedInItsError) {
  DB db;
  try {
    db.insert_records("trading_order", {{"price", 1.5}, {"remark", "x"}});
    FAIL() << "inserted an order without its required columns";
  } catch (const zdb::DatabaseError& e) {
    EXPECT_EQ(e.statement(), R"(INSERT INTO trading_order (price,remark) VALUES (1.5,"x"))");
    EXPECT_STREQ(e.what(),
                 on_sqlite() ? "NOT NULL constraint failed: trading_order.broker_order_id"
                             : "null value in column \"broker_order_id\" of relation "
                               "\"trading_order\" violates not-null constraint");
  }
  db.insert_records("balance", balance_row(1));
  db.update_records("balance", {{"remark", R"(say "hi")"}}, {{"id", 1}});
  EXPECT_EQ(db.last_statement(), R"(UPDATE balance SET remark="say ""hi""" WHERE id=1 )");
}

TEST_P(Statements, RawConditionFiltersAndValuesAreCheckedBeforeRunning) {
  DB db;
  for (int i = 1; i <= 4; ++i) db.insert_records("balance", balance_row(i, {{"cash", 10.0 * i}}));
  const zf::Table found = db.select_records(
      "balance", std::vector<std::string>{"id"}, {{"condition_str", "cash>15"}, {"id", 3}});
  ASSERT_EQ(found.rows(), 1u);
  EXPECT_EQ(found.column("id").integers()[0], 3);

  const std::string before = db.last_statement();
  EXPECT_THROW(db.delete_records("balance", {{"id", 1}, {"remark", std::monostate{}}}),
               zf::ValueError);
  EXPECT_EQ(db.last_statement(), before);
  EXPECT_EQ(count("balance"), 4);
}

TEST(WhereClause, Forms) {
  EXPECT_EQ(DB::_parse_sql_where_condition({}), "");
  EXPECT_EQ(DB::_parse_sql_where_condition({{"condition_str", "price>1"}}), "WHERE price>1 ");
  EXPECT_EQ(DB::_parse_sql_where_condition({{"condition_str", "price>1"}, {"id", 2}}),
            "WHERE price>1 AND id=2 ");
  EXPECT_EQ(DB::_parse_sql_where_condition({{"id", 2}, {"remark", "a"}, {"cash", 1.0}}),
            R"(WHERE id=2 AND remark="a" AND cash=1.0 )");
  EXPECT_EQ(error_of<zf::TypeError>([] { DB::_parse_sql_where_condition({{"condition_str", 5}}); }),
            "condition_str must be text");
}

// ---- Literals --------------------------------------------------------------

TEST(Literal, FloatsAreShortestAndShowAPointOrAnExponent) {
  const std::pair<double, const char*> cases[] = {
      {100000.0, "100000.0"}, {0.1, "0.1"}, {1e-05, "1e-05"}, {0.0001, "0.0001"},
      {-2.0, "-2.0"}, {-0.0, "-0.0"}, {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
      {1.5e-07, "1.5e-07"}, {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(DB::_parse_sql_value(value), text);

  std::mt19937_64 bits(20240315);
  for (int i = 0; i < 20000; ++i) {
    double value;
    const std::uint64_t raw = bits();
    std::memcpy(&value, &raw, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = DB::_parse_sql_value(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

TEST(Literal, OtherKinds) {
  EXPECT_EQ(DB::_parse_sql_value(3), "3");
  EXPECT_EQ(DB::_parse_sql_value(std::numeric_limits<std::int64_t>::min()),
            "-9223372036854775808");
  EXPECT_EQ(DB::_parse_sql_value(true), "True");
  EXPECT_EQ(DB::_parse_sql_value(false), "False");
  EXPECT_EQ(DB::_parse_sql_value("a"), "\"a\"");
  EXPECT_EQ(DB::_parse_sql_value(at("2024-03-15 09:30:05.123456")), "\"2024-03-15 09:30:05\"");
  EXPECT_EQ(DB::_parse_sql_value(at("1969-12-31 23:59:59.999999")), "\"1969-12-31 23:59:59\"");
  EXPECT_EQ(error_of<zf::ValueError>([] { DB::_parse_sql_value(std::monostate{}); }),
            "Data format is not support! type(None)=<class 'NoneType'>");
  EXPECT_EQ(error_of<zf::ValueError>([] { DB::_parse_sql_value(zf::parse_date("2024-03-15")); }),
            "Data format is not support! type(2024-03-15)=<class 'datetime.date'>");
}

// ---- What is stored --------------------------------------------------------

using Stored = EitherStore;
ZANTRIX_ON_EITHER_STORE(Stored);

TEST_P(Stored, TextsComeBackUnchanged) {
  const std::string texts[] = {
      R"(he said "no")", "a,b,,c", "line one\nline two\r\n", "Zürich 東京 ✓", "it's", "\"", "",
      R"(x"); DROP TABLE balance; --)", "NULL",
  };
  DB db;
  for (const std::string& text : texts) {
    db.insert_records("balance", balance_row(1, {{"remark", text}}));
    const zf::Table found = db.select_records("balance", std::vector<std::string>{"remark"},
                                              {{"remark", text}});
    ASSERT_EQ(found.rows(), 1u) << text;
    EXPECT_EQ(found.column("remark").texts()[0], text);
    db.delete_records("balance");
  }
  EXPECT_EQ(count("balance"), 0);
}

// A double-quoted word names a column when the table has one: the value must
// reach the row as text, not as that column's figure.
TEST_P(Stored, TextNamingAColumnStaysText) {
  DB db;
  db.insert_records("balance", balance_row(1));
  db.insert_records("balance", balance_row(2));
  db.update_records("balance", {{"remark", "cash"}}, {{"id", 2}});
  EXPECT_EQ(raw_value("SELECT remark FROM balance WHERE id=2"), "cash");
  const zf::Table found = db.select_records("balance", {}, {{"remark", "cash"}});
  ASSERT_EQ(found.rows(), 1u);
  EXPECT_EQ(found.column("id").integers()[0], 2);
}

// A text longer than its column's declared length: SQLite keeps it whole,
// PostgreSQL refuses it with an error naming the column and stores nothing.
// Lengths count characters, not bytes.
TEST_P(Stored, TextLongerThanItsColumn) {
  DB db;
  const std::string fits = "東京東京東京東京東京東京東京東京東京東京";  // 20 characters
  db.insert_records("balance", balance_row(1, {{"broker_name", fits}}));
  const std::string too_long(21, 'n');
  const std::string error = error_of<zdb::DatabaseError>(
      [&] { db.insert_records("balance", balance_row(2, {{"broker_name", too_long}})); });
  const std::string update_error = error_of<zdb::DatabaseError>(
      [&] { db.update_records("balance", {{"remark", std::string(301, 'r')}}, {{"id", 1}}); });
  if (on_sqlite()) {
    EXPECT_EQ(error, "no error");
    EXPECT_EQ(update_error, "no error");
    EXPECT_EQ(count("balance"), 2);
  } else {
    EXPECT_EQ(error, "value too long for column broker_name of balance: 21 characters, at most 20");
    EXPECT_EQ(update_error, "value too long for column remark of balance: 301 characters, at most 300");
    EXPECT_EQ(count("balance"), 1);
    EXPECT_EQ(raw_value("SELECT remark IS NULL FROM balance"), "t");
  }
  EXPECT_EQ(raw_value("SELECT broker_name FROM balance WHERE id=1"), fits);
}

using StoredInFile = StoreFolder;

TEST_F(StoredInFile, ValuesKeepTheirStorageClassAndDateTimesTheirSeconds) {
  DB db;
  db.insert_records("balance",
                    balance_row(1, {{"update_time", at("2024-03-15 09:30:05.999999")},
                                    {"strategy_status", true},
                                    {"max_power_short", 1e-05}}));
  // VARCHAR affinity turns the boolean's 1 into text.
  EXPECT_EQ(raw("SELECT update_time, typeof(strategy_status), strategy_status, "
                "typeof(max_power_short), max_power_short FROM balance"),
            (Rows{{"2024-03-15 09:30:05", "text", "1", "real", "1.0e-05"}}));
  EXPECT_EQ(
      db.select_records("balance", {}, {{"update_time", at("2024-03-15 09:30:05.5")}}).rows(), 1u);
  EXPECT_EQ(db.last_statement(), R"(SELECT * FROM balance WHERE update_time="2024-03-15 09:30:05" )");
}

// ---- Selections ------------------------------------------------------------

using Selection = EitherStore;
ZANTRIX_ON_EITHER_STORE(Selection);
using MixedSelection = StoreFolder;

TEST_P(Selection, ColumnsFollowTheStatementAndNullsAreMissing) {
  DB db;
  db.insert_records("balance", balance_row(10, {{"cash", 1.5}}));
  db.insert_records("balance", balance_row(20, {{"cash", 3.0}, {"remark", "r"}}));
  const zf::Table found = db.select_records(
      "balance", std::vector<std::string>{"cash", "id", "remark", "max_power_short"});
  EXPECT_EQ(found.column_names(),
            (std::vector<std::string>{"cash", "id", "remark", "max_power_short"}));
  EXPECT_EQ(all(found.column("cash").numbers()), (std::vector<double>{1.5, 3.0}));
  EXPECT_EQ(all(found.column("id").integers()), (std::vector<std::int64_t>{1, 2}));
  const zf::Column& remark = found.column("remark");
  EXPECT_EQ(remark.kind(), zf::ColumnKind::Text);
  EXPECT_TRUE(remark.missing(0));
  EXPECT_EQ(remark.texts()[1], "r");
  // A column without a value takes its kind from its declared type.
  EXPECT_EQ(found.column("max_power_short").kind(), zf::ColumnKind::Number);
  EXPECT_TRUE(found.column("max_power_short").missing(1));

  const zf::Table empty = db.select_records("position");
  EXPECT_EQ(empty.columns(), 9u);
  EXPECT_EQ(empty.column("quantity").kind(), zf::ColumnKind::Integer);
  EXPECT_EQ(empty.column("update_time").kind(), zf::ColumnKind::Text);
}

// Columns without a declared type may mix storage classes; the kind is the
// widest one met, and earlier cells convert without losing a digit.
TEST_F(MixedSelection, MixedColumnsWidenToNumberOrText) {
  DB db;
  db.execute("CREATE TABLE mixed (a, b, c, d)");
  const zdb::Value none = std::monostate{};
  const std::vector<std::vector<zdb::Value>> rows{
      {none, 1, none, 9007199254740993},
      {2.5, none, 9007199254740993, 2.5},
      {4, "x", none, "t"},
  };
  for (const auto& row : rows) db.execute("INSERT INTO mixed VALUES (?,?,?,?)", row);
  const zf::Table found = db.select_records("mixed");

  const zf::Column& a = found.column("a");
  ASSERT_EQ(a.kind(), zf::ColumnKind::Number);
  EXPECT_TRUE(a.missing(0));
  EXPECT_EQ(a.numbers()[1], 2.5);
  EXPECT_EQ(a.numbers()[2], 4.0);
  ASSERT_EQ(found.column("b").kind(), zf::ColumnKind::Text);
  EXPECT_EQ(found.column("b").texts()[0], "1");
  EXPECT_TRUE(found.column("b").missing(1));
  ASSERT_EQ(found.column("c").kind(), zf::ColumnKind::Integer);
  EXPECT_TRUE(found.column("c").missing(0) && found.column("c").missing(2));
  EXPECT_EQ(found.column("c").integers()[1], 9007199254740993);
  EXPECT_EQ(all(found.column("d").texts()),
            (std::vector<std::string>{"9007199254740993", "2.5", "t"}));
}

// A whole table is counted first and its columns allocated once; a selection
// with a condition grows its columns row by row. Both must give the same table.
TEST_P(Selection, WholeTableAndConditionalSelectionAgree) {
  DB db;
  db.execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
      "INSERT INTO position (balance_id, security_name, security_code, direction, "
      "holding_price, quantity, update_time, remark) SELECT i, 'ES', 'ESM4', 'LONG', i * 0.5, "
      "i, '2024-03-15 09:30:00', CASE WHEN i % 3 = 0 THEN NULL ELSE 'r' || i END FROM n");
  const zf::Table whole = db.select_records("position");
  ASSERT_EQ(whole.rows(), 60000u);
  EXPECT_TRUE(whole == db.select_records("position", {}, {{"condition_str", "1=1"}}));
  EXPECT_TRUE(whole.column("remark").missing(59999));
  EXPECT_EQ(whole.column("remark").texts()[59998], "r59999");
  EXPECT_EQ(whole.column("holding_price").numbers()[59999], 30000.0);
}

// ---- execute and commit ----------------------------------------------------

using Execute = StoreFolder;
using ExecuteEither = EitherStore;
ZANTRIX_ON_EITHER_STORE(ExecuteEither);

TEST_F(Execute, BindsParametersInOrderAndChecksTheirNumber) {
  DB db;
  db.execute("CREATE TABLE t (a, b, c, d, e, f)");
  db.execute("INSERT INTO t VALUES (?,?,?,?,?,?)",
             std::vector<zdb::Value>{"x\"y", 2, 0.25, false, std::monostate{},
                                     at("2024-03-15 09:30:05.25")});
  EXPECT_EQ(raw("SELECT a, typeof(b), c, d, typeof(e), f FROM t"),
            (Rows{{"x\"y", "integer", "0.25", "0", "null", "2024-03-15 09:30:05.250000"}}));
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] {
              db.execute("DELETE FROM t WHERE a=?", std::vector<zdb::Value>{1, 2});
            }),
            "Incorrect number of bindings supplied. The current statement uses 1, and there are "
            "2 supplied.");
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] { db.execute("DELETE FROM t WHERE a=?"); }),
            "Incorrect number of bindings supplied. The current statement uses 1, and there are "
            "0 supplied.");
}

TEST_P(ExecuteEither, RunsOneStatementWithAsManyValuesAsMarks) {
  DB db;
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] {
              db.execute("DELETE FROM balance WHERE remark=? AND id=?",
                         std::vector<zdb::Value>{"a?", 1, 2});
            }),
            "Incorrect number of bindings supplied. The current statement uses 2, and there are "
            "3 supplied.");
  db.execute("INSERT INTO balance (broker_name, broker_environment, broker_account_id, "
             "broker_account, strategy_account_id, strategy_account, strategy_version, cash, "
             "available_cash, update_time, remark) VALUES (?,?,?,?,?,?,?,?,?,?,'why?')",
             std::vector<zdb::Value>{"CQG", "SIM", 1, "A", 2, "s", "1", 1.5, 2.5,
                                     at("2024-03-15 09:30:05")});
  EXPECT_EQ(raw_value("SELECT remark FROM balance"), "why?");
  EXPECT_EQ(error_of<zdb::DatabaseError>(
                [&] { db.execute("DELETE FROM balance; DROP TABLE position"); }),
            "You can only execute one statement at a time.");
  EXPECT_EQ(count("balance"), 1);
  db.execute("DELETE FROM balance; -- trailing comment\n");
  EXPECT_EQ(count("balance"), 0);
}

// execute commits what it runs, also a transaction the caller opens: else the
// first store's rows would stay unseen, and on SQLite the write lock taken
// here would keep the second store waiting, then failing.
TEST_P(ExecuteEither, CommitsAnOpenTransaction) {
  DB first;
  DB second;
  first.execute(on_sqlite() ? "BEGIN IMMEDIATE" : "BEGIN");
  first.insert_records("balance", balance_row(1));
  second.insert_records("balance", balance_row(2));
  EXPECT_EQ(count("balance"), 2);
}

// ---- Failures --------------------------------------------------------------

using Failures = StoreFolder;
using FailuresEither = EitherStore;
ZANTRIX_ON_EITHER_STORE(FailuresEither);

// The engine's own text, each back end's, with the statement that failed;
// the store's lock is free again afterwards.
TEST_P(FailuresEither, EngineTextPassesThroughAndTheLockIsReleased) {
  DB db;
  try {
    db.select_records("missing_table");
    FAIL() << "selected from a missing table";
  } catch (const zdb::DatabaseError& e) {
    EXPECT_STREQ(e.what(), on_sqlite() ? "no such table: missing_table"
                                       : "relation \"missing_table\" does not exist");
    EXPECT_EQ(e.statement(), "SELECT * FROM missing_table ");
    EXPECT_EQ(e.code(), SQLITE_ERROR);
  }
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] { db.insert_records("balance", {{"nope", 1}}); }),
            on_sqlite() ? "table balance has no column named nope"
                        : "column \"nope\" of relation \"balance\" does not exist");
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] { db.update_records("balance", {{"nope", 1}}); }),
            on_sqlite() ? "no such column: nope"
                        : "column \"nope\" of relation \"balance\" does not exist");
  // No columns at all: SQLite refuses the statement, PostgreSQL selects
  // rows without columns.
  EXPECT_EQ(error_of<zdb::DatabaseError>(
                [&] { db.select_records("balance", std::vector<std::string>{}); }),
            on_sqlite() ? "near \"FROM\": syntax error" : "no error");
  ASSERT_TRUE(zdb::lock.try_lock());
  zdb::lock.unlock();
  db.insert_records("balance", balance_row(1));
  EXPECT_EQ(count("balance"), 1);
  EXPECT_EQ(error_of<zf::AssertionError>([&] { db.insert_records("balance", {}); }),
            "Must provide columns and values when inserting!");
  EXPECT_EQ(error_of<zf::AssertionError>([&] { db.update_records("balance", {}, {{"id", 1}}); }),
            "At least one column needs to be updated!");
}

TEST_P(FailuresEither, ClosedStoreRefusesEveryCall) {
  DB db;
  db.close();
  db.close();
  const std::string closed = "Cannot operate on a closed database.";
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] { db.select_records("balance"); }), closed);
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] { db.insert_records("balance", balance_row(1)); }),
            closed);
  EXPECT_EQ(error_of<zdb::DatabaseError>([&] { db.commit(); }), closed);
}

TEST_F(Failures, FileThatIsNotADatabaseOrCannotBeOpened) {
  std::ofstream(file()) << std::string(8192, 'z');
  EXPECT_EQ(error_of<zdb::DatabaseError>([] { DB db; }), "file is not a database");
  ASSERT_TRUE(zdb::lock.try_lock());
  zdb::lock.unlock();
  zf::zantrix_config().set_DB({{"sqlite3", (dir_ / "absent").string()}});
  EXPECT_EQ(error_of<zdb::DatabaseError>([] { DB db; }), "unable to open database file");
}

// ---- Where the store lives -------------------------------------------------

using Path = StoreFolder;

TEST_F(Path, NullDirectoryIsReturnedButCannotBeOpened) {
  EXPECT_EQ(zdb::_db_path(), dir_.string());
  zf::zantrix_config().set_DB({{"sqlite3", std::nullopt}});
  EXPECT_EQ(zdb::_db_path(), std::nullopt);
  EXPECT_THROW(DB db, zf::TypeError);
}

TEST_F(Path, AnythingElseIsTheOneConfigurationError) {
  const std::string message =
      "`sqlite3` is activated, and its path must be specified in `DB` variable in "
      "zantrix_config.py";
  zf::Config& config = zf::zantrix_config();
  config.set_DB({{"other", "x"}});
  EXPECT_EQ(error_of<zf::ValueError>([] { zdb::_db_path(); }), message);
  config.use_file(dir_ / "absent.json");
  EXPECT_EQ(error_of<zf::ValueError>([] { DB db; }), message);
  const fs::path json = dir_ / "zantrix_config.json";
  for (const char* text : {R"({"TIME_STEP": 60000})", R"({"DB": {"sqlite3": 5}})", "not json"}) {
    std::ofstream(json) << text;
    config.use_file(json);
    EXPECT_EQ(error_of<zf::ValueError>([] { zdb::_db_path(); }), message) << text;
  }
}

// The server's URI chooses PostgreSQL; what keeps a store from opening there
// is said before any connection is tried, or is the server's own answer.
TEST_F(Path, PostgresqlEntryChoosesTheServer) {
  const struct {
    zf::Config::OptionalTextMap db;
    std::string error;
  } cases[] = {
      {{{"postgresql", "postgresql://zantrix@127.0.0.1:1/z"}, {"sqlite3", "x"}},
       "ValueError: `DB` in zantrix_config.py names both `sqlite3` and `postgresql`: keep the "
       "one to use"},
      {{{"postgresql", "postgresql://zantrix:secret@127.0.0.1:1/z"}},
       "ValueError: the `postgresql` URI in `DB` holds a password: give it through PGPASSWORD "
       "or ~/.pgpass instead"},
      {{{"postgresql", std::nullopt}},
       "ValueError: `postgresql` is activated, and its connection URI must be specified in `DB` "
       "variable in zantrix_config.py"},
      {{{"postgresql", "postgresql://zantrix@127.0.0.1:1/z"}}, "DatabaseError: connection to"},
      // No secret in a message: a malformed escape is often a password
      // written as is.
      {{{"postgresql", "postgresql://zantrix:se%zzcret@127.0.0.1:1/z"}},
       "ValueError: the `postgresql` URI in `DB` cannot be read: invalid percent-encoded token "
       "(postgresql://zantrix:****@127.0.0.1:1/z)"},
      {{{"postgresql", "postgresql://zantrix@127.0.0.1:1/z?password=se%zzcret"}},
       "ValueError: the `postgresql` URI in `DB` cannot be read: invalid percent-encoded token "
       "(postgresql://zantrix@127.0.0.1:1/z?password=****)"},
      {{{"postgresql", "postgresql://zantrix@127.0.0.1:1/z?statement_timeout=soon"}},
       "ValueError: the `postgresql` URI in `DB` gives statement_timeout=soon: a time-out is a "
       "whole number of seconds (postgresql://zantrix@127.0.0.1:1/z?statement_timeout=soon)"},
  };
  for (const auto& c : cases) {
    zf::zantrix_config().set_DB(c.db);
    std::string error = "no error";
    try {
      DB db;
    } catch (const zf::ValueError& e) {
      error = std::string("ValueError: ") + e.what();
    } catch (const zdb::DatabaseError& e) {
      error = std::string("DatabaseError: ") + e.what();
    }
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
}

// Other back ends keep their own settings beside "sqlite3" in the DB object.
TEST_F(Path, OnlyTheSqliteEntryOfTheDBObjectIsRead) {
  const fs::path json = dir_ / "zantrix_config.json";
  std::ofstream(json) << R"({"DB": {"postgresql": {"host": "127.0.0.1", "port": 5432},
                                    "other": [1, 2], "sqlite3": "store"}})";
  zf::zantrix_config().use_file(json);
  EXPECT_EQ(zdb::_db_path(), (dir_ / "store").string());
}

}  // namespace
