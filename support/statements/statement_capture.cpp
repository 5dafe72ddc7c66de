// Statement capture: the text of every statement of a read_statements call,
// one line each, for the post-fitting bridge. The buffer is attached to the
// token stream; the stream writes each statement's first token into it and
// the hooks copy the tokens that follow.
#include <cstring>

#include "support/host/host_access.h"
#include "support/host/host_access_parser.h"
#include "support/statements/parse_context.h"

namespace {
constexpr uint32_t kBufferTextFlags = 0x2004;
constexpr uint32_t kCapturePoolFlags = 0x5004;
constexpr size_t kCapturePoolBlock = 1024;
constexpr int32_t kCaptureCapacity = 256;

HostPool* session_pool() {
  SessionRecord* s = host_session_record();
  return (s && s->pool) ? s->pool : g_host->general_pool;
}
}  // namespace

StatementCapture* stmt_capture_create(ParserTokenStream* stream) {
  auto* c = static_cast<StatementCapture*>(
      host_pool_alloc(g_host->general_pool, sizeof(StatementCapture), HOST_BLOCK_ZEROED));
  if (!c) return nullptr;
  if (host_pool_create_in(&c->pool, 0, kCapturePoolBlock, kCapturePoolFlags, host_session_record()) != 0 || !c->pool) {
    host_pool_free(g_host->general_pool, c);
    return nullptr;
  }
  c->stream = stream ? stream : host_token_stream();
  c->saved_flag30 = host_stream_get_flag(c->stream, STREAM_FLAG_CAPTURE);
  if (c->saved_flag30 == 0) host_stream_set_flag(c->stream, STREAM_FLAG_CAPTURE, 1);
  c->buffer = static_cast<CaptureBuffer*>(host_pool_alloc(c->pool, sizeof(CaptureBuffer), HOST_BLOCK_ZEROED));
  if (c->buffer) {
    c->buffer->pool = session_pool();
    c->buffer->text = static_cast<char*>(host_pool_alloc(c->buffer->pool, kCaptureCapacity, kBufferTextFlags));
    c->buffer->capacity = c->buffer->text ? kCaptureCapacity : 0;
    c->buffer->used = 0;
  }
  host_stream_attach_buffer(c->stream, c->buffer);
  return c;
}

int stmt_capture_append(StatementCapture* c) {
  if (!c || !c->buffer || !c->buffer->text || c->buffer->used <= 0) return 0;
  const CaptureBuffer* b = c->buffer;
  bool add_semicolon = b->text[b->used - 1] != ';';
  int32_t n = b->used + (add_semicolon ? 1 : 0);
  auto* line = static_cast<CaptureLine*>(host_pool_alloc(c->pool, sizeof(CaptureLine), HOST_BLOCK_ZEROED));
  char* text = static_cast<char*>(host_pool_alloc(c->pool, size_t(n) + 1, HOST_BLOCK_UNZEROED));
  if (!line || !text) return 0;
  std::memcpy(text, b->text, size_t(b->used));
  if (add_semicolon) text[b->used] = ';';
  text[n] = 0;
  line->text = text;
  line->length = n;
  if (c->last) c->last->next = line;
  else c->first = line;
  c->last = line;
  ++c->line_count;
  return 0;
}

int stmt_capture_tokens(StatementCapture* c, const ParserToken* token, int start, const GrammarDescriptor* grammar) {
  if (!c) return 0;
  CaptureBuffer* b = c->buffer;
  if (!b || !b->text || b->capacity <= 0) return start + 1;
  const int cap = b->capacity;
  if (start < 0) start = 0;
  if (start >= cap - 1) start = cap - 2;  // still room for the terminator
  std::memset(b->text + start, ' ', size_t(cap - start));
  int pos = start + 1;         // the first token goes one position after the start
  bool blank_pending = false;  // the previous token left a blank after it
  int depth = 0;
  const ParserToken* prev = token;
  // The stream's tokens are finite; the end-of-input token stops the loop.
  for (;;) {
    const ParserToken* t = host_next_token(c->stream, prev, grammar);
    if (!t || t == prev || t->marker == TOKEN_MARKER_END || t->end_marker == TOKEN_END_MARKER_END) break;
    prev = t;
    int len = t->length;
    if (len == 0) continue;
    bool glue_before = false, blank_after = true, last = false;
    if (len == 1) {
      switch (t->upper[0]) {
        case ';':
          last = true;
          glue_before = true;
          blank_after = false;
          break;
        case '(':
          ++depth;
          glue_before = true;
          blank_after = false;
          break;
        case ')':
          if (--depth != 0) {
            glue_before = true;
            blank_after = false;
          }
          break;
        case '=':
        case '>':
        case '<':
          glue_before = true;
          blank_after = false;
          break;
        default:
          break;
      }
    }
    int at = (glue_before && blank_pending) ? pos - 1 : pos;
    if (at + len >= cap) break;  // does not fit: the capture ends before it
    std::memcpy(b->text + at, t->text, size_t(len));
    pos = at + len + (blank_after ? 1 : 0);
    blank_pending = blank_after;
    if (last) break;
  }
  if (pos >= cap) pos = cap - 1;
  b->text[pos] = 0;
  b->used = pos;
  // A blank left after the last token is not part of the line.
  while (b->used > 0 && b->text[b->used - 1] == ' ') --b->used;
  stmt_capture_append(c);
  b->used = 0;
  b->text[0] = 0;
  return pos;
}

int stmt_capture_destroy(StatementCapture* c) {
  if (!c) return 0;
  if (c->saved_flag30 == 0) host_stream_set_flag(c->stream, STREAM_FLAG_CAPTURE, 0);
  host_stream_attach_buffer(c->stream, nullptr);
  if (c->buffer && c->buffer->text) host_pool_free(c->buffer->pool, c->buffer->text);
  host_pool_destroy(c->pool);
  host_pool_free(g_host->general_pool, c);
  return 0;
}
