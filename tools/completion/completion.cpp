/*
 * Works out what the last word of a command line may become by walking the tool's own CLI11
 * commands. answer() drops the program name and the request word, and complete() feeds the words
 * before the last one to read() one by one. read() records in a Reading how deep into the commands
 * they lead, which positional argument is next and whether an option still waits for its value.
 * From that state complete() picks the sources of candidates, and addMatching() filters them by
 * the typed text. Table sources see the earlier words through Typed, so the reading has to finish
 * before they are called.
 */
#include "completion.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace completion {

// An absent name and a name given with an empty value both read as empty; has() tells them apart.
std::string Typed::value(std::string_view name) const {
    auto found = values_.find(name);
    return found == values_.end() ? std::string() : found->second;
}

bool Typed::has(std::string_view option) const { return given_.find(option) != given_.end(); }

void Typed::give(const std::string &name, const std::string &value) {
    values_[name] = value;
    given_.insert(name);
}

void Typed::give(const std::string &option) { given_.insert(option); }

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool hidden(const CLI::App *command) { return command->get_group().empty(); }
bool hidden(const CLI::Option *option) { return option->get_group().empty(); }
bool takesValue(const CLI::Option *option) { return option->get_items_expected_max() > 0; }
bool takesMany(const CLI::Option *option) { return option->get_items_expected_max() > 1; }

// With a filter CLI11 returns the defined sub-commands, not the parsed ones. The nameless ones are
// its option groups, which cannot be typed.
std::vector<const CLI::App *> subcommandsOf(const CLI::App *command) {
    return command->get_subcommands([](const CLI::App *sub) { return !sub->get_name().empty(); });
}

std::vector<const CLI::Option *> positionalsOf(const CLI::App *command) {
    return command->get_options([](const CLI::Option *option) { return !option->nonpositional(); });
}

const CLI::App *subcommandNamed(const CLI::App *command, const std::string &word) {
    for (const CLI::App *sub : subcommandsOf(command))
        if (sub->check_name(word))
            return sub;
    return nullptr;
}

// Options may be given to a command or to any command it belongs to, as the
// commands pass what they do not know on to their parents.
const CLI::Option *optionNamed(const std::vector<const CLI::App *> &chain, const std::string &name) {
    // Innermost command first, so its own option wins over a parent's option of the same name.
    for (auto command = chain.rbegin(); command != chain.rend(); ++command)
        if (const CLI::Option *option = (*command)->get_option_no_throw(name))
            return option;
    return nullptr;
}

// The words of a fixed set the option is checked against (CLI::IsMember
// describes it as "{a,b,c}" in the option's type name).
std::vector<std::string> fixedWords(const CLI::Option *option) {
    std::string type = option->get_type_name();
    auto open = type.find('{');
    auto close = type.find('}', open);
    std::vector<std::string> words;
    if (open == std::string::npos || close == std::string::npos)
        return words;
    std::string set = type.substr(open + 1, close - open - 1);
    // For "json,table" (size 10) the comma at 4 yields json and start becomes 5; the missing
    // second comma is clamped to 10 and yields table, and start 11 ends the loop. Empty items are
    // skipped.
    for (std::size_t start = 0; start <= set.size();) {
        std::size_t comma = std::min(set.find(',', start), set.size());
        if (comma > start)
            words.push_back(set.substr(start, comma - start));
        start = comma + 1;
    }
    return words;
}

// current holds the whole word being typed, so prefix goes before each candidate ahead of the
// comparison: with prefix "--output=" and current "--output=j", the word json is kept as
// "--output=json". Words already in the answer are left out, as a fixed set and the table may both
// offer one.
void addMatching(Answer &answer, const std::vector<std::string> &words, std::string_view current,
                 std::string_view prefix = {}) {
    for (const std::string &word : words) {
        std::string candidate = std::string(prefix) + word;
        if (startsWith(candidate, current) &&
            std::find(answer.words.begin(), answer.words.end(), candidate) == answer.words.end())
            answer.words.push_back(candidate);
    }
}

// The values of a positional argument or an option.
Answer valuesOf(const CLI::Option *option, std::string_view current, const Typed &typed, const ValueTable &table,
                std::string_view prefix = {}) {
    Answer answer;
    auto entry = table.find(option->get_name());
    if (entry != table.end() && entry->second.kind != Kind::Words) {
        // A file after "--option=" is beyond the shell's file completion.
        if (prefix.empty())
            answer.kind = entry->second.kind;
        return answer;
    }
    addMatching(answer, fixedWords(option), current, prefix);
    // An entry may come without a source, and calling an empty std::function throws.
    if (entry != table.end() && entry->second.words)
        addMatching(answer, entry->second.words(typed), current, prefix);
    return answer;
}

std::vector<std::string> optionNames(const std::vector<const CLI::App *> &chain) {
    std::vector<std::string> names;
    for (const CLI::App *command : chain)
        for (const CLI::Option *option : command->get_options([](const CLI::Option *o) { return o->nonpositional(); })) {
            if (hidden(option))
                continue;
            for (const std::string &name : option->get_lnames())
                names.push_back("--" + name);
            for (const std::string &name : option->get_snames())
                names.push_back("-" + name);
        }
    return names;
}

std::vector<std::string> commandNames(const CLI::App *command) {
    std::vector<std::string> names;
    for (const CLI::App *sub : subcommandsOf(command)) {
        // Hidden commands are just not offered; read() still follows one that is typed out.
        if (hidden(sub))
            continue;
        names.push_back(sub->get_name());
        for (const std::string &alias : sub->get_aliases())
            names.push_back(alias);
    }
    return names;
}

// How far the words before the one being completed got in the table.
struct Reading {
    std::vector<const CLI::App *> chain; // the tool, then each command named
    std::size_t positional = 0;          // the next positional argument of the last command
    const CLI::Option *pending = nullptr; // an option whose value comes next
    bool onlyPositionals = false;        // after "--"
    bool lost = false;                   // a word the table has no place for
    Typed typed;
};

// The order of the checks matters. A pending option takes the next word whatever it looks like,
// even "--" or a command name; after that options come before commands, and commands before
// positional arguments.
void read(Reading &r, const std::string &word) {
    const CLI::App *command = r.chain.back();
    if (r.pending) {
        r.typed.give(r.pending->get_name(), word);
        r.pending = nullptr;
        return;
    }
    if (!r.onlyPositionals && word == "--") {
        r.onlyPositionals = true;
        return;
    }
    if (!r.onlyPositionals && word.size() > 1 && word[0] == '-') {
        auto equals = word.find('=');
        // Without '=' equals is npos and substr keeps the whole word. The first '=' splits, so
        // "--file=a=b" has the value "a=b".
        const CLI::Option *option = optionNamed(r.chain, word.substr(0, equals));
        if (!option)
            return;
        if (equals != std::string::npos)
            r.typed.give(option->get_name(), word.substr(equals + 1));
        else if (takesValue(option))
            r.pending = option;
        else
            r.typed.give(option->get_name());
        return;
    }
    if (const CLI::App *sub = r.onlyPositionals ? nullptr : subcommandNamed(command, word)) {
        r.chain.push_back(sub);
        r.positional = 0;
        return;
    }
    auto positionals = positionalsOf(command);
    // From here on the position in the table is unknown, so complete() stops reading and offers
    // nothing.
    if (r.positional >= positionals.size()) {
        r.lost = true;
        return;
    }
    r.typed.give(positionals[r.positional]->get_name(), word);
    // An argument that takes many values stays the next one, so the following words can land on it
    // too.
    if (!takesMany(positionals[r.positional]))
        ++r.positional;
}

} // namespace

Answer complete(const CLI::App &tool, const std::vector<std::string> &words, const ValueTable &table) {
    Reading r;
    r.chain.push_back(&tool);
    // i + 1 < size() leaves the last word out and, unlike size() - 1, does not wrap around for an
    // empty list.
    for (std::size_t i = 0; i + 1 < words.size() && !r.lost; ++i)
        read(r, words[i]);
    if (r.lost)
        return {};
    const std::string current = words.empty() ? std::string() : words.back();
    const CLI::App *command = r.chain.back();

    if (r.pending)
        return valuesOf(r.pending, current, r.typed, table);
    // Here a lone "-" counts as the start of an option, while read() takes it as an argument.
    bool option = !r.onlyPositionals && startsWith(current, "-");
    if (option && current.find('=') != std::string::npos) {
        std::string name = current.substr(0, current.find('='));
        const CLI::Option *named = optionNamed(r.chain, name);
        if (!named || !takesValue(named))
            return {};
        return valuesOf(named, current, r.typed, table, name + "=");
    }
    Answer answer;
    if (option) {
        addMatching(answer, optionNames(r.chain), current);
        return answer;
    }
    auto positionals = positionalsOf(command);
    if (r.positional < positionals.size()) {
        answer = valuesOf(positionals[r.positional], current, r.typed, table);
        if (answer.kind != Kind::Words)
            return answer;
    }
    if (!r.onlyPositionals)
        addMatching(answer, commandNames(command), current);
    // Nothing else may come here: the options may.
    if (answer.words.empty() && current.empty() && r.positional >= positionals.size() &&
        subcommandsOf(command).empty())
        addMatching(answer, optionNames(r.chain), current);
    return answer;
}

bool isRequest(int argc, char **argv) { return argc > 1 && argv[1] == kRequest; }

// Call this after isRequest() has said yes: with fewer than two arguments argv + 2 would lie
// beyond argv + argc.
int answer(const CLI::App &tool, int argc, char **argv, const ValueTable &table) {
    std::vector<std::string> words(argv + 2, argv + argc);
    Answer found;
    try {
        // If this throws, found keeps its default, so the script still gets the line "words" with
        // nothing after it.
        found = complete(tool, words, table);
    } catch (const std::exception &) {
        // A source that cannot answer (no library, say) offers nothing.
    }
    // Indexed by Kind, so the order must follow its enumerators.
    static constexpr const char *kKindWords[] = {"words", "files", "directories"};
    std::printf("%s\n", kKindWords[static_cast<int>(found.kind)]);
    for (const std::string &word : found.words)
        std::printf("%s\n", word.c_str());
    return 0;
}

} // namespace completion
