#include "engines.h"
#include "library/commands_file.h"
#include "library/commands_library.h"
#include "library/network_drive_warning.h"
#include "library/standard_warnings.h"
#include "peer_process.h"
#include "postgres_environment.h"
#include "keyed_file/network_volume.h"
#include "keyed_file/store_choice.h"
#include "runtime/message_box.h"
#include "test_layout.h"
#include "warning_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace kvr::library;
using namespace kvr::keyed;
using namespace kvr::runtime;
using kvr::testing::Engine;
using kvr::testing::InFolder;
using kvr::testing::Peer;
using kvr::testing::runPeer;
using kvr::testing::ScratchFolder;
using kvr::testing::WarningRecorder;

namespace {

TEST(CommandsRecord, PacksToTheFixedLayout) {
    Commands c;
    clearCommands(c);
    setField(c.card, "Visa");
    setField(c.name, "Read binary");
    setField(c.frsCode, "A1");
    setField(c.frsCla, "00");
    setField(c.frsIns, "B0");
    setField(c.frsP1, "??");
    setField(c.frsP2, "0");
    setField(c.frsP3, "S2");
    setField(c.data, "?3F00");
    c.hotKey = 0x01020304;
    auto bytes = packCommands(c);
    const std::string text(bytes.begin(), bytes.begin() + 180);
    EXPECT_EQ(text.substr(0, 10), "Visa      ");
    EXPECT_EQ(text.substr(10, 30), "Read binary" + std::string(19, ' '));
    EXPECT_EQ(text.substr(40, 12), "A100B0??0 S2");
    EXPECT_EQ(text.substr(52, 128), "?3F00" + std::string(123, ' '));
    EXPECT_EQ(bytes[180], 0x04);
    EXPECT_EQ(bytes[181], 0x03);
    EXPECT_EQ(bytes[182], 0x02);
    EXPECT_EQ(bytes[183], 0x01);

    Commands back;
    unpackCommands(bytes.data(), back);
    EXPECT_TRUE(sameCommands(c, back));
    EXPECT_EQ(fieldText(back.name), "Read binary");
    EXPECT_EQ(fieldText(back.frsP2), "0");
    EXPECT_EQ(back.hotKey, 0x01020304);

    c.hotKey = -2;
    bytes = packCommands(c);
    EXPECT_EQ(bytes[180], 0xFE);
    EXPECT_EQ(bytes[183], 0xFF);
    unpackCommands(bytes.data(), back);
    EXPECT_EQ(back.hotKey, -2);
    setField(c.card, "a card name longer than ten");
    EXPECT_EQ(fieldText(c.card), "a card nam");
    setField(c.card, "  ");
    EXPECT_EQ(fieldText(c.card), "");
}

TEST(CommandsRecord, LayoutIsTheOneTheKeyedFileTestsUse) {
    EXPECT_EQ(commandsLayout(), kvr::testing::commandsLikeLayout());
}

// The library on both stores: a COMMANDS.tps file in the test's folder, or
// the team library in a database of the private PostgreSQL server.
class CommandsFileTest : public ::testing::TestWithParam<Engine> {
protected:
    ScratchFolder folder;
    InFolder inFolder{folder.path()};
    WarningRecorder recorder;
    std::string path = (std::filesystem::path(folder.path()) / "COMMANDS.tps").string();
    std::string database = kvr::testing::databaseFor(GetParam());
    CommandsLibrary library{recorder, database};

    bool onSqlite() const { return GetParam() == Engine::Sqlite; }
    std::vector<std::string> peer(std::vector<std::string> arguments) const {
        return kvr::testing::onDatabase(database, std::move(arguments));
    }

    void SetUp() override {
        library.openCommands();
        ASSERT_TRUE(library.commandsFile().isOpen());
    }

    std::uint32_t addCommand(const std::string &card, const std::string &name) {
        clearCommands(library.commandsRecord());
        setField(library.commandsRecord().card, card);
        setField(library.commandsRecord().name, name);
        EXPECT_EQ(library.commandsFile().add(), 0);
        return library.commandsFile().recordNumber();
    }

    std::string storedName(std::uint32_t recno) {
        if (library.commandsFile().readByNumber(recno) != 0) return "<gone>";
        return fieldText(library.commandsRecord().name);
    }

    void watchedRead(std::uint32_t recno) {
        library.commandsFile().watch();
        ASSERT_EQ(library.commandsFile().readByNumber(recno), 0);
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, CommandsFileTest, kvr::testing::kEngines, kvr::testing::engineName);

// What only the file can do: readers that hold a commit up.
using CommandsFileOnSqliteTest = CommandsFileTest;
INSTANTIATE_TEST_SUITE_P(Sqlite, CommandsFileOnSqliteTest, ::testing::Values(Engine::Sqlite), kvr::testing::engineName);
// What only the team library has: a server that goes away.
using TeamLibraryTest = CommandsFileTest;
INSTANTIATE_TEST_SUITE_P(Postgres, TeamLibraryTest, ::testing::Values(Engine::Postgres), kvr::testing::engineName);

TEST_P(CommandsFileTest, UseCountOpensOnceAndClosesWithTheLastUser) {
    EXPECT_EQ(library.useCount(), 1);
    EXPECT_EQ(std::filesystem::exists(path), onSqlite());
    EXPECT_TRUE(recorder.boxes.empty());
    addCommand("kept", "across opens");
    library.openCommands();
    EXPECT_EQ(library.useCount(), 2);
    library.closeCommands();
    EXPECT_EQ(library.useCount(), 1);
    EXPECT_TRUE(library.commandsFile().isOpen());
    library.closeCommands();
    EXPECT_EQ(library.useCount(), 0);
    EXPECT_FALSE(library.commandsFile().isOpen());
    library.closeCommands();
    EXPECT_EQ(library.useCount(), 0);
    // Opened again through the same steps: the file is found, not created anew.
    library.openCommands();
    EXPECT_TRUE(library.commandsFile().isOpen());
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(library.commandsFile().records(), 1);
}

TEST_P(CommandsFileTest, ReadsFillTheRecordBufferAndImportCopiesWholeRecords) {
    addCommand("visa", "select");
    addCommand("", "hidden");
    addCommand("Amex", "verify");
    std::vector<std::string> names;
    EXPECT_EQ(library.commandsFile().setStart(), 0);
    while (library.commandsFile().next() == 0) names.push_back(fieldText(library.commandsRecord().name));
    EXPECT_EQ(names, (std::vector<std::string>{"verify", "select"}));

    // The import twin reads another file of this program by its name, also
    // into the team library.
    const std::string source = (std::filesystem::path(folder.path()) / "OTHER.tps").string();
    {
        KeyedFile other(commandsLayout(), source, kvr::keyed::makeKeyedStore({}, commandsLayout()));
        ASSERT_EQ(other.create(), 0);
        ASSERT_EQ(other.open(0x42), 0);
        for (const char *card : {"mc", "", "Jcb"}) {
            Commands c = blankCommands();
            setField(c.card, card);
            setField(c.name, std::string("imported ") + card);
            setField(c.data, "00A4ñ");
            c.hotKey = 0x271;
            packCommands(c, other.buffer().data());
            ASSERT_EQ(other.add(), 0);
        }
    }
    library.setImportFileName(source);
    ASSERT_EQ(library.importFile().open(0x22), 0);
    EXPECT_EQ(library.importFile().name(), source);
    EXPECT_EQ(library.importFile().setStart(), 0);
    while (library.importFile().next() == 0) {
        std::memcpy(&library.commandsRecord(), &library.importRecord(), sizeof(Commands));
        ASSERT_EQ(library.commandsFile().add(), 0);
        EXPECT_TRUE(sameCommands(library.commandsRecord(), library.importRecord()));
    }
    library.importFile().close();
    names.clear();
    EXPECT_EQ(library.commandsFile().setStart(), 0);
    while (library.commandsFile().next() == 0) {
        names.push_back(fieldText(library.commandsRecord().name));
        if (names.back().rfind("imported", 0) == 0) {
            EXPECT_EQ(fieldText(library.commandsRecord().data), "00A4ñ");
            EXPECT_EQ(library.commandsRecord().hotKey, 0x271);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"verify", "imported Jcb", "imported mc", "select"}));
}

TEST_P(CommandsFileTest, UpdateWritesTheWatchedRecord) {
    auto recno = addCommand("visa", "select");
    watchedRead(recno);
    setField(library.commandsRecord().name, "select MF");
    EXPECT_EQ(library.updateCommandsRecord(true), WriteResult::Written);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_FALSE(library.commandsFile().inTransaction());
    EXPECT_EQ(storedName(recno), "select MF");
    EXPECT_FALSE(library.updatePosition().empty());
}

TEST_P(CommandsFileTest, UpdateOverAnotherProcessesChangeIsRefusedAndShowsTheirs) {
    auto recno = addCommand("visa", "select");
    for (bool fromForm : {true, false}) {
        SCOPED_TRACE(fromForm);
        recorder.boxes.clear();
        watchedRead(recno);
        const std::string theirs = fromForm ? "theirs 1" : "theirs 2";
        ASSERT_EQ(runPeer(peer({"put", path, std::to_string(recno), "VISA", theirs})), "0");
        setField(library.commandsRecord().name, "mine");
        EXPECT_EQ(library.updateCommandsRecord(fromForm), WriteResult::ChangedByAnotherStation);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        if (fromForm) {
            EXPECT_EQ(recorder.boxes[0].caption, "Record Was Not Updated");
        } else {
            EXPECT_EQ(recorder.boxes[0].caption, "Update Operation Error");
            EXPECT_EQ(recorder.boxes[0].text, "This record was changed by another station.");
        }
        // The buffer holds their record; nothing of ours was written.
        EXPECT_EQ(fieldText(library.commandsRecord().name), theirs);
        EXPECT_EQ(fieldText(library.commandsRecord().card), "VISA");
        EXPECT_FALSE(library.commandsFile().inTransaction());
        // Watched again: a second update goes through.
        setField(library.commandsRecord().name, "mine after all");
        EXPECT_EQ(library.updateCommandsRecord(fromForm), WriteResult::Written);
        EXPECT_EQ(storedName(recno), "mine after all");
    }
}

TEST_P(CommandsFileTest, UpdateOfARecordDeletedMeanwhileFails) {
    auto recno = addCommand("visa", "select");
    ASSERT_EQ(library.commandsFile().readByNumber(recno), 0);  // not watched
    ASSERT_EQ(runPeer(peer({"delete", path, std::to_string(recno)})), "0");
    setField(library.commandsRecord().name, "mine");
    EXPECT_EQ(library.updateCommandsRecord(true), WriteResult::Failed);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "An error (Record Not Found (35)) was experienced when attempting to update a "
              "record from the file.  Probable Cause: Commands.");
    EXPECT_EQ(library.commandsFile().records(), 0);
}

TEST_P(CommandsFileTest, DeleteRemovesTheCurrentRecord) {
    addCommand("a", "first");
    auto recno = addCommand("b", "second");
    addCommand("c", "third");
    watchedRead(recno);
    EXPECT_EQ(library.deleteCommandsRecord(), WriteResult::Written);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(storedName(recno), "<gone>");
    EXPECT_EQ(library.commandsFile().records(), 2);

    // A record another process deleted meanwhile: warning 17, Failed.
    auto other = addCommand("d", "fourth");
    ASSERT_EQ(runPeer(peer({"delete", path, std::to_string(other)})), "0");
    EXPECT_EQ(library.deleteCommandsRecord(), WriteResult::Failed);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "An error (Record Not Found (35)) was experienced when attempting to delete a "
              "record from the file Commands.");
    EXPECT_FALSE(library.commandsFile().inTransaction());
}

TEST_P(CommandsFileTest, UpdateAndDeleteGiveUpAfterTwoSecondsWhileAnotherProcessWrites) {
    auto recno = addCommand("visa", "select");
    struct Case {
        const char *what;
        std::function<WriteResult()> run;
        std::string text;
    };
    const Case cases[] = {
        {"update", [this] { return library.updateCommandsRecord(true); },
         "Error: (File Is Already Locked (32)) attempting to frame the update transaction on Commands.  Update "
         "transaction cancelled."},
        {"delete", [this] { return library.deleteCommandsRecord(); },
         "Error: (File Is Already Locked (32)) attempting to frame the delete transaction on Commands.  Delete "
         "transaction cancelled."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recorder.boxes.clear();
        watchedRead(recno);
        setField(library.commandsRecord().name, "mine");
        // Another station holds the record (the whole file, for SQLite).
        Peer holder(peer({"hold-transaction", path, "3000", std::to_string(recno)}));
        ASSERT_EQ(holder.readLine(), "ready");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.run(), WriteResult::Failed);
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(1900));
        EXPECT_LE(waited, std::chrono::milliseconds(5000));
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, c.text);
        EXPECT_EQ(recorder.boxes[0].caption, "Transaction Framing Error");
        holder.wait();
        EXPECT_EQ(storedName(recno), "select");
    }
}

TEST_P(CommandsFileOnSqliteTest, CommitThatCannotFinishIsReportedAndWritesNothing) {
    auto recno = addCommand("visa", "select");
    struct Case {
        const char *what;
        std::function<WriteResult()> run;
        std::string text;
    };
    const Case cases[] = {
        {"update", [this] { return library.updateCommandsRecord(true); },
         "An error (File Is Already Locked (32)) was experienced when attempting to update a record from the file.  "
         "Probable Cause: Commands."},
        {"delete", [this] { return library.deleteCommandsRecord(); },
         "An error (File Is Already Locked (32)) was experienced when attempting to delete a record from the file "
         "Commands."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recorder.boxes.clear();
        watchedRead(recno);
        setField(library.commandsRecord().name, "mine");
        // Another process keeps reading through the whole commit time-out.
        Peer reader({"hold-read", path, "4000"});
        ASSERT_EQ(reader.readLine(), "ready");
        EXPECT_EQ(c.run(), WriteResult::Failed);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, c.text);
        EXPECT_FALSE(library.commandsFile().inTransaction());
        reader.kill();
        reader.wait();
        EXPECT_EQ(storedName(recno), "select");
    }
}

TEST_P(CommandsFileOnSqliteTest, SavingAgainAfterACommitThatCouldNotFinishGoesThrough) {
    // The form answers "try to save again?" with Yes: the same record buffer
    // is written once more, with no new read in between.
    struct Case {
        const char *what;
        std::function<WriteResult()> run;
    };
    const Case cases[] = {
        {"update", [this] { return library.updateCommandsRecord(true); }},
        {"delete", [this] { return library.deleteCommandsRecord(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto recno = addCommand("visa", "select");
        recorder.boxes.clear();
        watchedRead(recno);
        setField(library.commandsRecord().name, "mine");
        {
            Peer reader({"hold-read", path, "4000"});
            ASSERT_EQ(reader.readLine(), "ready");
            ASSERT_EQ(c.run(), WriteResult::Failed);
            reader.kill();
            reader.wait();
        }
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(c.run(), WriteResult::Written);
        EXPECT_EQ(recorder.boxes.size(), 1u) << recorder.boxes.back().text;
        EXPECT_EQ(storedName(recno), std::string(c.what) == "update" ? "mine" : "<gone>");
    }
}

TEST_P(CommandsFileTest, TwoStationsChangingOneRecordLoseNoUpdate) {
    auto recno = addCommand("visa", "select");
    watchedRead(recno);
    setField(library.commandsRecord().name, "mine");
    // The other station is saving the same record right now.
    Peer other(peer({"hold-put", path, std::to_string(recno), "VISA", "theirs", "500"}));
    ASSERT_EQ(other.readLine(), "ready");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(library.updateCommandsRecord(true), WriteResult::ChangedByAnotherStation);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));  // it waited its turn
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Record Was Not Updated");
    EXPECT_EQ(other.readLine(), "0");
    EXPECT_EQ(fieldText(library.commandsRecord().name), "theirs");
    EXPECT_EQ(storedName(recno), "theirs");
}

TEST_P(TeamLibraryTest, AServerThatStopsAndComesBackUnderARunningLibrary) {
    // A server of its own, stopped and started again while the library is open.
    kvr::testing::PostgresServer own;
    CommandsLibrary team(recorder, own.freshDatabase());
    team.openCommands();
    clearCommands(team.commandsRecord());
    setField(team.commandsRecord().card, "visa");
    setField(team.commandsRecord().name, "select");
    ASSERT_EQ(team.commandsFile().add(), 0);
    const auto recno = team.commandsFile().recordNumber();
    team.commandsFile().watch();
    ASSERT_EQ(team.commandsFile().readByNumber(recno), 0);
    setField(team.commandsRecord().name, "select MF");

    own.stop();
    // A save that cannot reach the server says so in the server's words; the
    // record buffer keeps what the operator typed.
    EXPECT_EQ(team.updateCommandsRecord(true), WriteResult::Failed);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Transaction Framing Error");
    EXPECT_NE(recorder.boxes[0].text.find("No such file or directory"), std::string::npos) << recorder.boxes[0].text;
    EXPECT_EQ(fieldText(team.commandsRecord().name), "select MF");
    EXPECT_FALSE(team.commandsFile().inTransaction());

    own.start();
    // Saving again goes through on a new connection, without a word.
    EXPECT_EQ(team.updateCommandsRecord(true), WriteResult::Written);
    EXPECT_EQ(recorder.boxes.size(), 1u);
    ASSERT_EQ(team.commandsFile().readByNumber(recno), 0);
    EXPECT_EQ(fieldText(team.commandsRecord().name), "select MF");
    team.closeCommands();
}

TEST(NetworkDrive, TheLibraryFileOnANetworkDriveIsWarnedOfOnce) {
    ScratchFolder folder;
    InFolder inFolder{folder.path()};
    WarningRecorder recorder;
    // No network file system can be mounted here: the probe tells "NFS".
    std::vector<std::string> asked;
    auto nfs = [&asked](const std::string &path) {
        asked.push_back(path);
        return std::string("NFS");
    };
    {
        CommandsLibrary library{recorder};
        library.setFileSystemProbe(nfs);
        library.openCommands();
        library.closeCommands();
        library.openCommands();  // opened again: no second warning
        ASSERT_EQ(recorder.boxes.size(), 1u);
        const std::string file = (std::filesystem::path(folder.path()) / "COMMANDS.tps").string();
        EXPECT_EQ(asked, std::vector<std::string>{file});
        EXPECT_EQ(recorder.boxes[0].caption, kNetworkDriveCaption);
        EXPECT_EQ(recorder.boxes[0].text, networkDriveText(file, "NFS"));
        EXPECT_NE(recorder.boxes[0].text.find("Database=postgresql://"), std::string::npos);
        EXPECT_EQ(recorder.boxes[0].icon, MessageIcon::Exclamation);
        EXPECT_TRUE(library.commandsFile().isOpen());
    }
    // A local folder: nothing to warn of.
    recorder.boxes.clear();
    EXPECT_FALSE(warnWhenOnNetworkDrive(recorder, folder.path(), networkFileSystemOf));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_P(TeamLibraryTest, ATeamLibraryIsNoFileToWarnOf) {
    library.closeCommands();
    std::vector<std::string> asked;
    CommandsLibrary team(recorder, database);
    team.setFileSystemProbe([&asked](const std::string &path) {
        asked.push_back(path);
        return std::string("NFS");
    });
    EXPECT_TRUE(team.isTeamLibrary());
    team.openCommands();
    EXPECT_TRUE(team.commandsFile().isOpen());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(recorder.boxes.empty());
    team.closeCommands();
}

TEST(NetworkDrive, FileSystemsAreToldByTheirType) {
    EXPECT_EQ(networkFileSystemOfType(0x6969), "NFS");
    EXPECT_EQ(networkFileSystemOfType(0x517B), "SMB");
    EXPECT_EQ(networkFileSystemOfType(0xFE534D42), "SMB");
    EXPECT_EQ(networkFileSystemOfType(0xFF534D42), "CIFS");
    EXPECT_EQ(networkFileSystemOfType(0xEF53), "");      // ext4
    EXPECT_EQ(networkFileSystemOfType(0x01021994), "");  // tmpfs
    ScratchFolder folder;
    EXPECT_EQ(networkFileSystemOf(folder.file("COMMANDS.tps")), "");  // not made yet: its folder
}

TEST(LibraryPlace, TheOperatorSeesTheFileOrTheTeamDatabaseWithoutPassword) {
    ScratchFolder folder;
    InFolder inFolder{folder.path()};
    WarningRecorder recorder;
    EXPECT_EQ(CommandsLibrary(recorder).placeText(), (std::filesystem::path(folder.path()) / "COMMANDS.tps").string());
    EXPECT_FALSE(CommandsLibrary(recorder, " ").isTeamLibrary());
    EXPECT_EQ(CommandsLibrary(recorder, "postgresql://ana:secret@db.example:5433/kvr").placeText(),
              "PostgreSQL ana@db.example:5433/kvr");
    EXPECT_EQ(CommandsLibrary(recorder, "host=/run/postgresql dbname=kvr password=secret").placeText(),
              "PostgreSQL /run/postgresql/kvr");
}

TEST_P(CommandsFileTest, SaveFileErrorRollsBackTheOpenTransaction) {
    addCommand("a", "kept");
    ASSERT_EQ(library.commandsFile().beginTransaction(2000), 0);
    addCommand("b", "dropped");
    EXPECT_EQ(library.commandsFile().beginTransaction(2000), KeyedTransactionActive);
    library.warnings().saveFileError(library.commandsFile());
    EXPECT_EQ(library.warnings().savedFileError().code, KeyedTransactionActive);
    EXPECT_FALSE(library.commandsFile().inTransaction());
    EXPECT_EQ(library.commandsFile().records(), 1);
}

}  // namespace
