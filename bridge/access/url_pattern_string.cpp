/*
 * Splits a whole-URL pattern into component patterns with a state machine over leniently made
 * tokens. Where a stretch of text is still ambiguous, the scan runs on until a later character
 * decides, then rewinds to the start of the component and reads it again in the right state.
 * changeState() stores the finished component and fills in those passed over. State changes and
 * rewinds set the increment to 0, so the main loop does not step past the position they chose.
 * Components after the last one reached stay unset, except that a hostname brings an empty port.
 */
#include "bridge/access/url_pattern_string.hpp"

#include "bridge/access/url_pattern_canon.hpp"
#include "bridge/access/url_pattern_parts.hpp"

namespace plyx::bridge::urlpattern {
namespace {

// The order follows a URL from left to right, and changeState() compares states with <= and >= to
// see which components were passed over, so it must be kept.
enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, std::vector<Token> tokens) : input_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::end) {
        // No literal ":" was found, so there is no scheme: "#h" is read as a hash, "?q" as a
        // search and "a/b" as a path.
        if (state_ == State::init) {
          rewind();
          if (isHashPrefix()) changeState(State::hash, 1);
          else if (isSearchPrefix()) changeState(State::search, 1);
          else changeState(State::pathname, 0);
          index_ += increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewindAndSetState(State::hostname);
          index_ += increment_;
          continue;
        }
        changeState(State::done, 0);
        break;
      }
      // Braces are passed over whole, so a "/" or "#" inside a group does not split the URL.
      if (tokens_[index_].type == TokenType::open) {
        ++groupDepth_;
        index_ += increment_;
        continue;
      }
      if (groupDepth_ > 0) {
        if (tokens_[index_].type == TokenType::close) {
          --groupDepth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      if (auto step = stateStep(); !step) return std::unexpected(step.error());
      index_ += increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return result_;
  }

 private:
  Result<void> stateStep() {
    switch (state_) {
      case State::init:
        if (isChar(index_, ":")) rewindAndSetState(State::protocol);
        break;
      case State::protocol:
        if (isChar(index_, ":")) {
          // The scheme is itself a pattern, so it is compiled and tested: "http{s}?" counts as
          // special. A special scheme leads to an authority even without "//".
          auto special = protocolMatchesSpecialScheme();
          if (!special) return std::unexpected(special.error());
          protocolIsSpecial_ = *special;
          State next = State::pathname;
          std::size_t skip = 1;
          if (isChar(index_ + 1, "/") && isChar(index_ + 2, "/")) {
            next = State::authority;
            skip = 3;
          } else if (protocolIsSpecial_) {
            next = State::authority;
          }
          changeState(next, skip);
        }
        break;
      case State::authority:
        if (isChar(index_, "@")) rewindAndSetState(State::username);
        else if (isChar(index_, "/") || isSearchPrefix() || isHashPrefix()) rewindAndSetState(State::hostname);
        break;
      case State::username:
        if (isChar(index_, ":")) changeState(State::password, 1);
        else if (isChar(index_, "@")) changeState(State::hostname, 1);
        break;
      case State::password:
        if (isChar(index_, "@")) changeState(State::hostname, 1);
        break;
      case State::hostname:
        // Colons inside brackets belong to the address: in "[::1]:80" only the last one, met at
        // depth 0, starts the port.
        if (isChar(index_, "[")) ++ipv6Depth_;
        else if (isChar(index_, "]")) --ipv6Depth_;
        else if (isChar(index_, ":") && ipv6Depth_ == 0) changeState(State::port, 1);
        else if (isChar(index_, "/")) changeState(State::pathname, 0);
        else if (isSearchPrefix()) changeState(State::search, 1);
        else if (isHashPrefix()) changeState(State::hash, 1);
        break;
      case State::port:
        // A skip of 0 keeps the slash as the first character of the path, whereas "?" and "#" are
        // dropped from their components.
        if (isChar(index_, "/")) changeState(State::pathname, 0);
        else if (isSearchPrefix()) changeState(State::search, 1);
        else if (isHashPrefix()) changeState(State::hash, 1);
        break;
      case State::pathname:
        if (isSearchPrefix()) changeState(State::search, 1);
        else if (isHashPrefix()) changeState(State::hash, 1);
        break;
      case State::search:
        if (isHashPrefix()) changeState(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return {};
  }

  const Token& safeToken(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // A character that is itself, not part of the pattern syntax.
  bool isChar(std::size_t index, std::string_view value) const {
    const Token& token = safeToken(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escapedChar ||
           token.type == TokenType::invalidChar;
  }

  bool isHashPrefix() const { return isChar(index_, "#"); }

  // "?" starts the search unless it is a modifier of what precedes it.
  bool isSearchPrefix() const {
    if (isChar(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const auto previous = safeToken(index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp || previous == TokenType::close ||
             previous == TokenType::asterisk);
  }

  // Cut from the input by byte offset because token values have lost their syntax: ":id" has the
  // value "id".
  std::string componentString() const {
    const std::size_t start = safeToken(componentStart_).index;
    const std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(start, end - start));
  }

  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::protocol: return &result_.protocol;
      case State::username: return &result_.username;
      case State::password: return &result_.password;
      case State::hostname: return &result_.hostname;
      case State::port: return &result_.port;
      case State::pathname: return &result_.pathname;
      case State::search: return &result_.search;
      case State::hash: return &result_.hash;
      default: return nullptr;
    }
  }

  void changeState(State next, std::size_t skip) {
    if (auto* current = field(state_)) *current = componentString();
    if (state_ != State::init && next != State::done) {
      const bool beforeHost = state_ <= State::password;  // protocol, authority, username, password
      const bool beforePath = state_ <= State::port;
      if (beforeHost && next >= State::port && !result_.hostname) result_.hostname = "";
      if (beforePath && (next == State::search || next == State::hash) && !result_.pathname)
        result_.pathname = protocolIsSpecial_ ? "/" : "";
      if (state_ <= State::pathname && next == State::hash && !result_.search) result_.search = "";
    }
    state_ = next;
    index_ += skip;
    componentStart_ = index_;
    increment_ = 0;
  }

  void rewind() {
    index_ = componentStart_;
    increment_ = 0;
  }

  void rewindAndSetState(State next) {
    rewind();
    state_ = next;
  }

  Result<bool> protocolMatchesSpecialScheme() const {
    auto compiled = compileComponent(componentString(), canonicalizeProtocol, Options{});
    if (!compiled) return std::unexpected(compiled.error());
    return matchesSpecialScheme(*compiled);
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t componentStart_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  std::size_t groupDepth_ = 0;
  long ipv6Depth_ = 0;
  bool protocolIsSpecial_ = false;
  State state_ = State::init;
};

}  // namespace

Result<UrlPatternInit> parseConstructorString(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorParser(input, std::move(*tokens)).run();
}

}  // namespace plyx::bridge::urlpattern
