// Table 31 of the host: the token stream of the running step, the parser
// entry, the text lists of option entries, and the default callbacks for
// variable lists and data-set names.
#include "host/parser/parser_services.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "host/core/catalog.h"
#include "host/core/log.h"
#include "host/parser/parser_internal.h"
#include "host/parser/parser_messages.h"
#include "hostif/missing_value.h"

namespace halvex {
namespace {

std::unique_ptr<ParserTokenStream> g_stream;
VariableResolver g_resolver = nullptr;
DataSetOpener g_opener = nullptr;
std::vector<ParsedByVariable> g_by;
bool g_by_notsorted = false;
std::string g_source_name;  // program file named by messages, or ""

// Default resolver: any single name, numbered in order of first use.
std::vector<std::string> g_default_names;
int default_resolver(HostDataSet*, const VariableListItem& item, std::vector<int32_t>& numbers, std::string& why) {
  if (item.form != 1) {
    why = "this list form needs the variables of the input data set";
    return RESOLVE_INVALID;
  }
  std::string up = upper_ascii(std::string(item.first));
  for (size_t i = 0; i < g_default_names.size(); ++i)
    if (upper_ascii(g_default_names[i]) == up) {
      numbers.push_back(int32_t(i + 1));
      return RESOLVE_OK;
    }
  g_default_names.emplace_back(item.first);
  numbers.push_back(int32_t(g_default_names.size()));
  return RESOLVE_OK;
}

// Default opener: a named handle for every name; no default input.
struct DefaultDataSet {
  std::string name;
};
std::deque<DefaultDataSet> g_default_sets;
HostDataSet* default_opener(std::string_view name, int, std::string& why) {
  if (name.empty()) {
    why = "no data set was named";
    return nullptr;
  }
  g_default_sets.push_back({std::string(name)});
  return reinterpret_cast<HostDataSet*>(&g_default_sets.back());
}

// ---- the service table's functions -----------------------------------------
ParserTokenStream* svc_token_stream() { return current_stream(); }

const ParserToken* svc_current_token(ParserTokenStream* s) {
  if (!s) s = current_stream();
  if (s->current_override) return s->current_override;
  size_t i = s->position < s->tokens.size() ? s->position : s->tokens.size() - 1;
  return &s->tokens[i];
}

const ParserToken* svc_next_token(ParserTokenStream* s, const ParserToken* previous, const GrammarDescriptor*) {
  if (!s) s = current_stream();
  size_t i = 0;
  if (previous) {
    // A token of the stream: the one after it; an inserted token: the current one.
    i = (previous->index >= 0 && size_t(previous->index) < s->tokens.size() &&
         &s->tokens[size_t(previous->index)] == previous)
            ? size_t(previous->index) + 1
            : s->position;
  }
  if (i >= s->tokens.size()) i = s->tokens.size() - 1;
  return &s->tokens[i];
}

int svc_get_flag(ParserTokenStream* s, int flag) {
  if (!s) s = current_stream();
  return (flag >= 0 && flag < 64) ? s->flags[flag] : 0;
}

void svc_set_flag(ParserTokenStream* s, int flag, int value) {
  if (!s) s = current_stream();
  if (flag >= 0 && flag < 64) s->flags[flag] = value;
}

void svc_attach_buffer(ParserTokenStream* s, void* buffer) {
  if (!s) s = current_stream();
  s->buffer = static_cast<CaptureBuffer*>(buffer);
}

int svc_run(GrammarDescriptor* grammar, ParseContext* pc, int mode, StatementHookBlock* hooks, void*, void*) {
  return run_parser(current_stream(), grammar, pc, mode, hooks);
}

int svc_list_count(const void* list) { return list ? static_cast<const ParserTextList*>(list)->count : 0; }

int svc_list_item_text(const void* list, int index, const char** text, int32_t* length) {
  auto* l = static_cast<const ParserTextList*>(list);
  if (!l || index < 0 || index >= l->count) return 1;
  if (text) *text = l->items[index].text;
  if (length) *length = l->items[index].length;
  return 0;
}

int svc_token_text(const ParserToken* t, char* buffer, int size, int) {
  if (!t || !buffer || size <= 0) return -1;
  int n = t->length;
  int cut = n >= size ? size - 1 : n;
  std::memcpy(buffer, t->text, size_t(cut));
  buffer[cut] = 0;
  return cut < n ? -1 : cut;
}

double svc_token_number(const ParserToken* t) { return t ? t->number : ordinary_missing(); }

// Grid control texts: nothing for this host to do around them.
int svc_t31_s96(void*, const char*) { return 0; }
int svc_t31_s94(void*, const char*, int, char16_t*) { return 0; }

const ParserServices kParserServices = {
    sizeof(ParserServices), svc_token_stream,  svc_current_token, svc_next_token, svc_get_flag,
    svc_set_flag,           svc_attach_buffer, svc_run,           svc_list_count, svc_list_item_text,
    svc_token_text,         svc_token_number,  svc_t31_s96,       svc_t31_s94,
};

}  // namespace

std::vector<ParsedByVariable>& by_variables_for_parse() { return g_by; }
void set_by_notsorted(bool on) { g_by_notsorted = on; }

const ParserServices* parser_services() { return &kParserServices; }

std::string upper_ascii(const std::string& s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

void* stream_alloc(ParserTokenStream* s, size_t bytes) {
  auto block = std::make_unique<std::byte[]>(bytes ? bytes : 1);  // value-initialized: zero
  void* p = block.get();
  s->blocks.push_back(std::move(block));
  return p;
}

const ParserToken* stream_make_token(ParserTokenStream* s, int terminal, const std::string& text, int line,
                                     int column) {
  s->strings.push_back(text);
  const std::string& t = s->strings.back();
  s->strings.push_back(upper_ascii(text));
  const std::string& u = s->strings.back();
  auto* tok = static_cast<ParserToken*>(stream_alloc(s, sizeof(ParserToken)));
  tok->terminal = terminal;
  tok->line = line;
  tok->column = column;
  tok->index = -1;
  tok->text = t.c_str();
  tok->upper = u.c_str();
  tok->length = uint16_t(t.size() > 65535 ? 65535 : t.size());
  tok->number = ordinary_missing();
  return tok;
}

void parser_set_step_text(const char* text, size_t n, int first_line) {
  auto s = std::make_unique<ParserTokenStream>();
  std::vector<LexToken> toks = lex_statement_text(text ? text : "", text ? n : 0, first_line, &s->lex_errors);
  for (size_t i = 0; i < toks.size(); ++i) {
    s->strings.push_back(std::move(toks[i].text));
    const std::string& t = s->strings.back();
    s->strings.push_back(upper_ascii(t));
    const std::string& u = s->strings.back();
    ParserToken pt{};
    pt.terminal = toks[i].cls;
    pt.line = toks[i].line;
    pt.column = toks[i].column;
    pt.index = int32_t(i);
    pt.text = t.c_str();
    pt.upper = u.c_str();
    pt.length = uint16_t(t.size() > 65535 ? 65535 : t.size());
    pt.number = toks[i].number;
    if (toks[i].cls == LEX_EOF) {
      pt.marker = TOKEN_MARKER_END;
      pt.end_marker = TOKEN_END_MARKER_END;
    }
    s->tokens.push_back(pt);
  }
  g_stream = std::move(s);
  g_default_names.clear();
  g_default_sets.clear();
  g_by.clear();
  g_by_notsorted = false;
}

ParserTokenStream* current_stream() {
  if (!g_stream) parser_set_step_text("", 0, 1);
  return g_stream.get();
}

void parser_set_variable_resolver(VariableResolver r) { g_resolver = r; }

int parser_resolve_variables(HostDataSet* ds, const VariableListItem& item, std::vector<int32_t>& numbers,
                             std::string& why) {
  return (g_resolver ? g_resolver : default_resolver)(ds, item, numbers, why);
}

const char* parser_default_variable_name(int32_t number) {
  if (number < 1 || size_t(number) > g_default_names.size()) return nullptr;
  return g_default_names[size_t(number) - 1].c_str();
}

void parser_set_dataset_opener(DataSetOpener o) { g_opener = o; }

HostDataSet* parser_open_dataset(std::string_view name, int mode, std::string& why) {
  return (g_opener ? g_opener : default_opener)(name, mode, why);
}

const char* parser_default_dataset_name(const HostDataSet* ds) {
  for (const DefaultDataSet& d : g_default_sets)
    if (reinterpret_cast<const HostDataSet*>(&d) == ds) return d.name.c_str();
  return nullptr;
}

const std::vector<ParsedByVariable>& parser_by_variables() { return g_by; }
bool parser_by_notsorted() { return g_by_notsorted; }

void parser_set_source_name(const std::string& name) { g_source_name = name; }

void parser_message(int number, int line, int column, const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d) {
  const std::string place = (g_source_name.empty() ? std::string("Line ") : g_source_name + ", line ") +
                            std::to_string(line) + ", column " + std::to_string(column);
  HostMsgArg args[7] = {host_arg_int(line),
                        host_arg_int(column),
                        host_arg_text(a.c_str(), int32_t(a.size())),
                        host_arg_text(b.c_str(), int32_t(b.size())),
                        host_arg_text(c.c_str(), int32_t(c.size())),
                        host_arg_text(place.c_str(), int32_t(place.size())),
                        host_arg_text(d.c_str(), int32_t(d.size()))};
  std::string text = catalog_format(PARSER_MESSAGE_SET, unsigned(number), args, 7);
  log_line(catalog_class(PARSER_MESSAGE_SET, unsigned(number)), text.c_str());
}

}  // namespace halvex
