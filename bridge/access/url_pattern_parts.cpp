/*
 * Turns the pattern text of one URL component into an anchored ECMAScript regular expression in
 * three passes. The tokenizer cuts the text into tokens with byte offsets and closes the list with
 * an end token. The parser folds these into parts, gathering plain text in a pending buffer that
 * is encoded and emitted before the next part, so that order is kept. The generator then writes
 * the parts as regex source and lists a name per capturing group. Parser and generator both
 * rebuild the segment wildcard from the options, so they must be given the same ones.
 */
#include "bridge/access/url_pattern_parts.hpp"

#include <algorithm>

namespace plyx::bridge::urlpattern {
namespace {

bool isAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Identifier characters of a :name; bytes of non-ASCII characters are accepted whole.
bool isNameStart(unsigned char c) { return isAsciiAlpha(c) || c == '$' || c == '_' || c >= 0x80; }
// Digits may follow but not lead, so ":80" holds no name, and a written name can never equal a
// generated one such as "0".
bool isNamePart(unsigned char c) { return isNameStart(c) || isAsciiDigit(c); }

// Good for one run, which moves the token list out. Plain text is tokenised byte by byte, so a
// two-byte character becomes two character tokens that the parser joins again before encoding.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      const char c = input_[index_];
      Result<void> step;
      switch (c) {
        case '*': add(TokenType::asterisk, index_ + 1, index_, 1); break;
        case '+':
        case '?': add(TokenType::otherModifier, index_ + 1, index_, 1); break;
        case '\\':
          if (index_ + 1 == input_.size()) step = error("a pattern may not end with \\");
          else add(TokenType::escapedChar, index_ + 2, index_ + 1, 1);
          break;
        case '{': add(TokenType::open, index_ + 1, index_, 1); break;
        case '}': add(TokenType::close, index_ + 1, index_, 1); break;
        case ':': step = name(); break;
        case '(': step = regexp(); break;
        default: add(TokenType::character, index_ + 1, index_, 1);
      }
      if (!step) return std::unexpected(step.error());
    }
    tokens_.push_back(Token{TokenType::end, input_.size(), ""});
    return std::move(tokens_);
  }

 private:
  void add(TokenType type, std::size_t next, std::size_t valueStart, std::size_t valueLength) {
    tokens_.push_back(Token{type, index_, std::string(input_.substr(valueStart, valueLength))});
    index_ = next;
  }

  // Strict: a failure. Lenient: the character here becomes an invalid-char token.
  Result<void> error(std::string message) {
    if (policy_ == TokenizePolicy::strict) return fail("Invalid URL pattern: " + message);
    // Just this one character is consumed, so the text after a bad ":" or "(" is tokenised afresh
    // from the next byte.
    add(TokenType::invalidChar, index_ + 1, index_, 1);
    return {};
  }

  Result<void> name() {
    std::size_t end = index_ + 1;
    while (end < input_.size() &&
           (end == index_ + 1 ? isNameStart(input_[end]) : isNamePart(input_[end])))
      ++end;
    if (end == index_ + 1) return error("a name is missing after :");
    add(TokenType::name, end, index_ + 1, end - index_ - 1);
    return {};
  }

  // Scans to the bracket that closes the group, with depth counting nested ones: in "(a(?:b)c)" it
  // runs 1, 2, 1, 0 and the value is "a(?:b)c". index_ stays put until add(), so a lenient error
  // can still mark the opening bracket.
  Result<void> regexp() {
    std::size_t depth = 1;
    std::size_t position = index_ + 1;
    const std::size_t start = position;
    while (position < input_.size()) {
      const unsigned char c = input_[position];
      if (c >= 0x80) return error("non-ASCII character in a regular expression group");
      if (position == start && c == '?') return error("a regular expression group may not start with ?");
      if (c == '\\') {
        if (position + 1 == input_.size()) return error("a regular expression group ends with \\");
        if (static_cast<unsigned char>(input_[position + 1]) >= 0x80)
          return error("non-ASCII character in a regular expression group");
        position += 2;
        continue;
      }
      if (c == ')') {
        if (--depth == 0) break;
      } else if (c == '(') {
        ++depth;
        if (position + 1 == input_.size()) return error("unbalanced regular expression group");
        if (input_[position + 1] != '?') return error("capturing groups are not allowed inside ( )");
      }
      ++position;
    }
    if (depth != 0) return error("unbalanced regular expression group");
    if (position == start) return error("empty regular expression group");
    add(TokenType::regexp, position + 1, start, position - start);
    return {};
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::size_t index_ = 0;
  std::vector<Token> tokens_;
};

std::string escapeRegexp(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string_view modifierText(Modifier modifier) {
  switch (modifier) {
    case Modifier::optional: return "?";
    case Modifier::zeroOrMore: return "*";
    case Modifier::oneOrMore: return "+";
    case Modifier::none: break;
  }
  return "";
}

// With delimiter "/" the result is "[^\/]+?", one or more characters other than a slash, taken
// lazily. addPart() compares group text with this exact string, so its spelling decides which
// written groups count as segment wildcards.
std::string segmentWildcardRegexp(const Options& options) {
  // "[^]" means any character in JavaScript but not in every engine; say it plainly.
  if (options.delimiter.empty()) return "[\\s\\S]+?";
  return "[^" + escapeRegexp(options.delimiter) + "]+?";
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)), options_(options), encode_(encode),
        segmentWildcard_(segmentWildcardRegexp(options)) {}

  // With "/" as prefix and delimiter, "/users/:id?" leaves "/users" pending, takes the second "/"
  // as the prefix of id, flushes "/users" as fixed text, then adds an optional segment wildcard
  // named id.
  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* charToken = take(TokenType::character);
      const Token* nameToken = take(TokenType::name);
      const Token* regexpOrWildcard = takeRegexpOrWildcard(nameToken);
      if (nameToken || regexpOrWildcard) {
        std::string prefix = charToken ? charToken->value : "";
        if (prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (auto r = flushPending(); !r) return std::unexpected(r.error());
        const Token* modifier = takeModifier();
        if (auto r = addPart(prefix, nameToken, regexpOrWildcard, "", modifier); !r) return std::unexpected(r.error());
        continue;
      }
      const Token* fixed = charToken ? charToken : take(TokenType::escapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      // In braces the prefix and suffix may be longer than one character, as in
      // "{item-:id.html}?". A second "{" inside is neither text, name nor group, so it fails the
      // close check and braces cannot nest.
      if (take(TokenType::open)) {
        std::string prefix = takeText();
        const Token* groupName = take(TokenType::name);
        const Token* groupRegexp = takeRegexpOrWildcard(groupName);
        std::string suffix = takeText();
        if (!take(TokenType::close)) return unexpectedToken();
        const Token* modifier = takeModifier();
        if (auto r = addPart(prefix, groupName, groupRegexp, suffix, modifier); !r) return std::unexpected(r.error());
        continue;
      }
      if (auto r = flushPending(); !r) return std::unexpected(r.error());
      if (!take(TokenType::end)) return unexpectedToken();
    }
    return std::move(parts_);
  }

 private:
  // Moves on only when the type matches, so a failed take() leaves the token for the next attempt.
  // The pointer stays valid because tokens_ is not changed after construction.
  const Token* take(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* takeModifier() {
    const Token* token = take(TokenType::otherModifier);
    return token ? token : take(TokenType::asterisk);
  }
  const Token* takeRegexpOrWildcard(const Token* nameToken) {
    const Token* token = take(TokenType::regexp);
    // After a name, "*" is left for takeModifier(): ":id*" repeats id, while "**" is a wildcard
    // followed by a modifier.
    if (!nameToken && !token) token = take(TokenType::asterisk);
    return token;
  }
  std::string takeText() {
    std::string text;
    for (;;) {
      const Token* token = take(TokenType::character);
      if (!token) token = take(TokenType::escapedChar);
      if (!token) return text;
      text += token->value;
    }
  }
  std::unexpected<Error> unexpectedToken() const {
    const auto& token = tokens_[std::min(index_, tokens_.size() - 1)];
    return fail("Invalid URL pattern: unexpected token at " + std::to_string(token.index));
  }

  // Text is encoded in whole runs, so "a{b}c" reaches the encoder as "abc" and split UTF-8 bytes
  // are together again. This must run before another part is appended, or the text would land
  // behind it. Text that encodes to nothing adds no part.
  Result<void> flushPending() {
    if (pending_.empty()) return {};
    auto encoded = encode_(pending_);
    pending_.clear();
    if (!encoded) return std::unexpected(encoded.error());
    if (!encoded->empty()) parts_.push_back(Part{PartType::fixedText, std::move(*encoded)});
    return {};
  }

  Result<void> addPart(const std::string& prefix, const Token* nameToken, const Token* regexpOrWildcard,
                       const std::string& suffix, const Token* modifierToken) {
    Modifier modifier = Modifier::none;
    if (modifierToken) {
      modifier = modifierToken->value == "?"   ? Modifier::optional
                 : modifierToken->value == "*" ? Modifier::zeroOrMore
                                               : Modifier::oneOrMore;
    }
    // Bare braces such as "{b}" change nothing, so their text stays pending and joins what
    // follows. The suffix is empty here, since without a name or group the first takeText() has
    // read all the text.
    if (!nameToken && !regexpOrWildcard && modifier == Modifier::none) {
      pending_ += prefix;
      return {};
    }
    if (auto r = flushPending(); !r) return r;
    if (!nameToken && !regexpOrWildcard) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      parts_.push_back(Part{PartType::fixedText, std::move(*encoded), modifier});
      return {};
    }
    std::string regexpValue;
    if (!regexpOrWildcard) regexpValue = segmentWildcard_;
    else if (regexpOrWildcard->type == TokenType::asterisk) regexpValue = ".*";
    else regexpValue = regexpOrWildcard->value;

    PartType type = PartType::regexp;
    // A written group is reduced to the wildcard it spells out: "(.*)" becomes the same part as
    // "*". The value is emptied because generateRegexp() rebuilds it from the type.
    if (regexpValue == segmentWildcard_) {
      type = PartType::segmentWildcard;
      regexpValue.clear();
    } else if (regexpValue == ".*") {
      type = PartType::fullWildcard;
      regexpValue.clear();
    }
    std::string name = nameToken ? nameToken->value : std::to_string(nextNumericName_++);
    if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) { return p.name == name; }))
      return fail("Invalid URL pattern: duplicate name " + name);
    auto encodedPrefix = encode_(prefix);
    if (!encodedPrefix) return std::unexpected(encodedPrefix.error());
    auto encodedSuffix = encode_(suffix);
    if (!encodedSuffix) return std::unexpected(encodedSuffix.error());
    parts_.push_back(Part{type, std::move(regexpValue), modifier, std::move(name), std::move(*encodedPrefix),
                          std::move(*encodedSuffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const Options& options_;
  const EncodingCallback& encode_;
  std::string segmentWildcard_;
  std::size_t index_ = 0;
  std::string pending_;
  unsigned nextNumericName_ = 0;
  std::vector<Part> parts_;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

Result<std::vector<Part>> parsePatternString(std::string_view input, const Options& options,
                                             const EncodingCallback& encode) {
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return std::unexpected(tokens.error());
  return Parser(std::move(*tokens), options, encode).run();
}

// With delimiter "/", the parts of "/users/:id?" give "^\/users(?:\/([^\/]+?))?$", where the slash
// is optional together with the value.
CompiledRegexp generateRegexp(const std::vector<Part>& parts, const Options& options) {
  CompiledRegexp out{"^", {}};
  std::string& r = out.source;
  for (const auto& part : parts) {
    const std::string_view modifier = modifierText(part.modifier);
    if (part.type == PartType::fixedText) {
      if (part.modifier == Modifier::none) r += escapeRegexp(part.value);
      else r.append("(?:").append(escapeRegexp(part.value)).append(")").append(modifier);
      continue;
    }
    // The branches below write one capturing group for this name and use "(?:" for the rest of
    // their brackets, which keeps group numbers in step with names.
    out.names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::segmentWildcard) value = segmentWildcardRegexp(options);
    else if (part.type == PartType::fullWildcard) value = ".*";
    const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      // The capture goes around the repetition: "(x)+" would keep just the last round, while
      // "((?:x)+)" keeps the whole text.
      if (single) r.append("(").append(value).append(")").append(modifier);
      else r.append("((?:").append(value).append(")").append(modifier).append(")");
      continue;
    }
    const std::string prefix = escapeRegexp(part.prefix);
    const std::string suffix = escapeRegexp(part.suffix);
    if (single) {
      r.append("(?:").append(prefix).append("(").append(value).append(")").append(suffix).append(")").append(modifier);
      continue;
    }
    // A repeated group with a prefix or suffix: the delimiters repeat between the values.
    r.append("(?:").append(prefix).append("((?:").append(value).append(")(?:").append(suffix).append(prefix);
    // With prefix "/", no suffix and value V the group now reads "(?:\/((?:V)(?:\/(?:V))*))", so
    // "/a/b" captures "a/b". It already matches one or more values, so "+" needs nothing further
    // and "*" only has to allow none.
    r.append("(?:").append(value).append("))*)").append(suffix).append(")");
    if (part.modifier == Modifier::zeroOrMore) r += "?";
  }
  r += "$";
  return out;
}

// "a+b" becomes "a\+b", which parses back to the plain text. "/" and "." are left alone because
// the tokenizer gives them no meaning.
std::string escapePatternString(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace plyx::bridge::urlpattern
