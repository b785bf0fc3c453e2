// qVX files cut off or damaged after they were written, read from disk by
// the importer: a record that is not whole is reported as not imported and
// never handed on shortened, garbled or emptied.
#include "ExchangeTestSupport.h"

#include <gtest/gtest.h>

using namespace exchangetest;
using namespace formattest;

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kPassword = "cut-off pw";

TVXFileLine typeOf(const std::string& name)
{
    TVXFileLine line;
    line.isType = true;
    line.icon = 12;
    line.mask = 5;
    line.values.Add(name);
    for (int i = 1; i <= 10; ++i)
        line.values.Add("field " + std::to_string(i));
    return line;
}

// Every field holds text; the notes hold line breaks and characters of two,
// three and four bytes, so that a cut can split one.
TVXFileLine recordOf(const std::string& first)
{
    TVXFileLine line;
    line.icon = 7;
    line.mask = 3;
    line.values.Add(first);
    for (int i = 2; i <= 9; ++i)
        line.values.Add("value " + std::to_string(i) + ", \"quoted\" \xC3\xA9");
    line.values.Add("March 04,2021");
    std::string notes;
    for (int i = 0; i < 6; ++i)
        notes += "price 12 \xE2\x82\xAC, caf\xC3\xA9 \xF0\x9F\x94\x91 line " + std::to_string(i) + "\n";
    line.values.Add(notes + "end");
    for (int i = 0; i < 10; ++i)
        line.customNames.Add("own " + std::to_string(i));
    line.attachmentFields.Add("scan.pdf");
    line.attachmentFields.Add("k3y");
    line.attachmentFields.Add("00112233445566AA");
    line.groupName = "Finance";
    return line;
}

// What the importer hands on for a record written as `line`.
Strings expectedValues(const TVXFileLine& line)
{
    Strings values = listOf(line.values);
    values.back() = notesBack(values.back());
    return values;
}

struct Damage {
    EFileType kind;
    bool encrypted;
};

void PrintTo(const Damage& d, std::ostream* os)
{
    *os << "v" << (d.kind - eFileQVXv1 + 1) << (d.encrypted ? " encrypted" : " plain");
}

class DamagedFile : public ::testing::TestWithParam<Damage> {
protected:
    std::string password() const { return GetParam().encrypted ? kPassword : ""; }

    // Header, a type, `first` and `last`; lastStart is where the last record begins.
    std::string twoRecords(std::size_t& lastStart) const
    {
        const Damage d = GetParam();
        const TVXFileKey key(password());
        std::string text;
        WriteHeader(d.kind, text, key.get());
        EXPECT_TRUE(WriteNextQVXRecord(text, d.kind, key.get(), typeOf("Web")));
        EXPECT_TRUE(WriteNextQVXRecord(text, d.kind, key.get(), recordOf("first")));
        lastStart = text.size();
        EXPECT_TRUE(WriteNextQVXRecord(text, d.kind, key.get(), recordOf("last")));
        return text;
    }

    RecordingSink import(const std::string& text, bool* readThrough = nullptr)
    {
        const std::string path = folder.path("file.qvx");
        writeFile(path, text);
        RecordingSink sink;
        CqVXImporter importer(path, &sink);
        const bool through = importer.ImportFile(GetParam().kind, password());
        if (readThrough)
            *readThrough = through;
        return sink;
    }

    TempFolder folder;
};

} // namespace

// The file cut at every byte of its last record: that record is reported
// (error 5) and nothing of it handed on, until the file is whole again.
TEST_P(DamagedFile, ACutAtAnyByteOfTheLastRecordIsReportedNeverHandedOnShort)
{
    std::size_t lastStart = 0;
    const std::string text = twoRecords(lastStart);
    const TVXFileLine first = recordOf("first");
    const TVXFileLine last = recordOf("last");

    bool readThrough = false;
    const RecordingSink whole = import(text, &readThrough);
    EXPECT_TRUE(readThrough);
    ASSERT_EQ(whole.calls, (Strings{"type", "record", "record", "complete"}));
    EXPECT_EQ(whole.lines[2].values, expectedValues(last));
    EXPECT_EQ(whole.lines[2].customNames, listOf(last.customNames));
    EXPECT_EQ(whole.lines[2].groupName, "Finance");

    for (std::size_t end = lastStart + 1; end < text.size(); ++end) {
        SCOPED_TRACE("cut after " + std::to_string(end - lastStart) + " bytes of "
                     + std::to_string(text.size() - lastStart) + ": ..."
                     + text.substr(end - std::min<std::size_t>(end - lastStart, 20), std::min<std::size_t>(end - lastStart, 20)));
        const RecordingSink cut = import(text.substr(0, end));
        ASSERT_EQ(cut.calls, (Strings{"type", "record", "error 5", "complete"}));
        EXPECT_EQ(cut.lines[1].values, expectedValues(first));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, DamagedFile,
                         ::testing::Values(Damage{eFileQVXv3, false}, Damage{eFileQVXv3, true},
                                           Damage{eFileQVXv4, false}, Damage{eFileQVXv4, true}));

// Each enciphered field of the middle record damaged in turn, its line still
// ended: it loses its last digit, or its last block and with it the text's
// zero byte. The record is reported, its neighbours arrive.
TEST(DamagedFields, EachDamagedEncipheredFieldRefusesItsRecordOnly)
{
    TempFolder folder;
    const TVXFileKey key(kPassword);
    for (const EFileType kind : {eFileQVXv3, eFileQVXv4}) {
        SCOPED_TRACE(kind);
        std::string head;
        WriteHeader(kind, head, key.get());
        WriteNextQVXRecord(head, kind, key.get(), typeOf("Web"));
        WriteNextQVXRecord(head, kind, key.get(), recordOf("first"));
        std::string middle;
        WriteNextQVXRecord(middle, kind, key.get(), recordOf("middle"));
        std::string tail;
        WriteNextQVXRecord(tail, kind, key.get(), recordOf("last"));

        // Flag, icon and mask are plain; every other field is enciphered.
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < middle.size(); ++i)
            if (middle[i] == ',' || middle[i] == '\r')
                ends.push_back(i);
        std::vector<std::string> damaged;
        for (std::size_t f = 2; f < ends.size(); ++f) {
            if (ends[f] - ends[f - 1] - 1 < 16)
                continue; // the mask
            for (const std::size_t drop : {std::size_t(1), std::size_t(16)})
                damaged.push_back(middle.substr(0, ends[f] - drop) + middle.substr(ends[f]));
        }
        ASSERT_EQ(damaged.size(), 2u * (kind == eFileQVXv4 ? 25 : 22));

        const std::string path = folder.path("damaged.qvx");
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE("damage " + std::to_string(i));
            writeFile(path, head + damaged[i] + tail);
            RecordingSink sink;
            CqVXImporter importer(path, &sink);
            EXPECT_TRUE(importer.ImportFile(kind, kPassword));
            ASSERT_EQ(sink.calls, (Strings{"type", "record", "error 5", "record", "complete"}));
            EXPECT_EQ(sink.lines[1].values[0], "first");
            EXPECT_EQ(sink.lines[2].values, expectedValues(recordOf("last")));
        }
    }
}

// An encrypted file whose info line was edited to say "plain": its cipher
// text is never taken as values, with or without a password.
TEST(DamagedInfoLine, AnEncryptedFileMarkedPlainIsRefusedWhole)
{
    TempFolder folder;
    const TVXFileKey key(kPassword);
    std::string text;
    WriteHeader(eFileQVXv3, text, key.get());
    WriteNextQVXRecord(text, eFileQVXv3, key.get(), typeOf("Web"));
    WriteNextQVXRecord(text, eFileQVXv3, key.get(), recordOf("first"));
    const std::size_t flag = text.find("\rT,") + 1;
    ASSERT_NE(flag, std::string::npos + 1);
    text[flag] = 'F';
    EXPECT_EQ(ProcessQVXInfo(text.c_str(), nullptr), kQVXInfoDamaged);
    EXPECT_EQ(ProcessQVXInfo(text.c_str(), key.get()), kQVXInfoDamaged);

    const std::string path = folder.path("edited.qvx");
    writeFile(path, text);
    EXPECT_FALSE(CqVXImporter::DoesPasswordMatch(path, ""));
    EXPECT_FALSE(CqVXImporter::DoesPasswordMatch(path, kPassword));
    for (const std::string password : {"", kPassword}) {
        RecordingSink sink;
        CqVXImporter importer(path, &sink);
        EXPECT_FALSE(importer.IsFileEncrypted());
        EXPECT_FALSE(importer.ImportFile(eFileQVXv3, password));
        EXPECT_EQ(sink.calls, (Strings{"error 4", "complete"})) << password;
    }

    // A plain flag alone, or with blanks and commas behind it, is a plain file.
    for (const std::string info : {"F", "F,", "F , ", "False"}) {
        std::string plain = std::string(kTolvanexqVX3Header) + "\r" + info + "\r";
        WriteNextQVXRecord(plain, eFileQVXv3, nullptr, typeOf("Web"));
        WriteNextQVXRecord(plain, eFileQVXv3, nullptr, recordOf("first"));
        EXPECT_EQ(ProcessQVXInfo(plain.c_str(), nullptr), kQVXInfoMatch) << info;
        writeFile(path, plain);
        RecordingSink sink;
        CqVXImporter importer(path, &sink);
        EXPECT_TRUE(importer.ImportFile(eFileQVXv3, ""));
        EXPECT_EQ(sink.calls, (Strings{"type", "record", "complete"})) << info;
    }
}
