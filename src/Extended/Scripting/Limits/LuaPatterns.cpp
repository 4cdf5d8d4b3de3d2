// The pattern functions of the string library (find, match, gmatch, gsub),
// string.rep and the table functions that loop (sort, insert, remove,
// concat), adapted from Lua 5.2's lstrlib.c and ltablib.c so that they look
// at the script limits every few thousand steps: a pattern such as
// (".-"):rep(3) .. "b" over a long subject backtracks for seconds or hours
// inside one call, where no hook runs, and so does the quicksort over an
// array laid out against it, or table.insert(t, 1, x) where __len says the
// table holds two billion values. A plain search is linear, and string.rep
// copies in doubling blocks. Apart from that they behave as Lua's own.
//
// Lua 5.2 is Copyright (C) 1994-2015 Lua.org, PUC-Rio, under the MIT license:
// Permission is hereby granted, free of charge, to any person obtaining a
// copy of this software and associated documentation files (the "Software"),
// to deal in the Software without restriction, including without limitation
// the rights to use, copy, modify, merge, publish, distribute, sublicense,
// and/or sell copies of the Software, and to permit persons to whom the
// Software is furnished to do so, subject to the following conditions: The
// above copyright notice and this permission notice shall be included in all
// copies or substantial portions of the Software. THE SOFTWARE IS PROVIDED
// "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT
// LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR
// PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT
// HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN
// ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN
// CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
#include "src/Extended/Scripting/Limits/ScriptLimits.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxCaptures = 32;
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr int kMaxCalls = 200; // nesting of the matcher's recursion
constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// Work between two looks at the limits (a look reads a clock): one unit is a
// matcher step or a byte that one step scans (a balance, a repetition, a
// back reference may scan the rest of the subject in one step).
constexpr size_t kWorkPerLook = 4096;

struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* pEnd;
    lua_State* L;
    int level;
    int depth;
    size_t work;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

const char* Match(MatchState* ms, const char* s, const char* p);

void Spend(MatchState* ms, size_t units)
{
    ms->work += units;
    if (ms->work >= kWorkPerLook) {
        ms->work = 0;
        CScriptManager::CheckLimits(ms->L);
    }
}

size_t PosRelative(ptrdiff_t pos, size_t len)
{
    if (pos >= 0) return size_t(pos);
    if (size_t(0u - size_t(pos)) > len) return 0;
    return len - size_t(-pos) + 1;
}

int CheckCapture(MatchState* ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

int CaptureToClose(MatchState* ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

const char* ClassEnd(MatchState* ms, const char* p)
{
    switch (*p++) {
    case kEscape:
        if (p == ms->pEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[': {
        const char* from = p;
        if (*p == '^') p++;
        do { // look for a ']'
            if (p == ms->pEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < ms->pEnd) p++; // skip escapes (e.g. '%]')
        } while (*p != ']');
        Spend(ms, size_t(p - from)); // a set may be as long as the pattern
        return p + 1;
    }
    default:
        return p;
    }
}

bool MatchClass(int c, int cl)
{
    bool res;
    switch (std::tolower(cl)) {
    case 'a':
        res = std::isalpha(c);
        break;
    case 'c':
        res = std::iscntrl(c);
        break;
    case 'd':
        res = std::isdigit(c);
        break;
    case 'g':
        res = std::isgraph(c);
        break;
    case 'l':
        res = std::islower(c);
        break;
    case 'p':
        res = std::ispunct(c);
        break;
    case 's':
        res = std::isspace(c);
        break;
    case 'u':
        res = std::isupper(c);
        break;
    case 'w':
        res = std::isalnum(c);
        break;
    case 'x':
        res = std::isxdigit(c);
        break;
    case 'z':
        res = (c == 0);
        break; // deprecated option
    default:
        return cl == c;
    }
    return std::islower(cl) ? res : !res;
}

bool MatchBracketClass(int c, const char* p, const char* ec)
{
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++; // skip the '^'
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (MatchClass(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && (p + 2 < ec)) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool SingleMatch(MatchState* ms, const char* s, const char* p, const char* ep)
{
    if (s >= ms->srcEnd) return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.':
        return true; // matches any char
    case kEscape:
        return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[':
        Spend(ms, size_t(ep - p));
        return MatchBracketClass(c, p, ep - 1);
    default:
        return static_cast<unsigned char>(*p) == c;
    }
}

const char* MatchBalance(MatchState* ms, const char* s, const char* p)
{
    if (p >= ms->pEnd - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (*s != *p) return nullptr;
    const char b = *p;
    const char e = *(p + 1);
    int cont = 1;
    const char* from = s;
    while (++s < ms->srcEnd) {
        if (*s == e) {
            if (--cont == 0) {
                Spend(ms, size_t(s - from));
                return s + 1;
            }
        } else if (*s == b) {
            cont++;
        }
        if (((s - from) & 0xFFFF) == 0) Spend(ms, 0x10000);
    }
    return nullptr; // string ends out of balance
}

const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    ptrdiff_t i = 0; // counts maximum expand for item
    while (SingleMatch(ms, s + i, p, ep)) {
        i++;
        if ((i & 0xFFFF) == 0) Spend(ms, 0x10000);
    }
    // keeps trying to match with the maximum repetitions
    while (i >= 0) {
        const char* res = Match(ms, (s + i), ep + 1);
        if (res) return res;
        i--; // else didn't match; reduce 1 repetition to try again
    }
    return nullptr;
}

const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    for (;;) {
        const char* res = Match(ms, s, ep + 1);
        if (res != nullptr) return res;
        if (SingleMatch(ms, s, p, ep)) s++; // try with one more repetition
        else return nullptr;
    }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, int what)
{
    int level = ms->level;
    if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = Match(ms, s, p);
    if (res == nullptr) ms->level--; // undo capture
    return res;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p)
{
    const int l = CaptureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init; // close capture
    const char* res = Match(ms, s, p);
    if (res == nullptr) ms->capture[l].len = kCapUnfinished; // undo capture
    return res;
}

const char* MatchCapture(MatchState* ms, const char* s, int l)
{
    l = CheckCapture(ms, l);
    const size_t len = size_t(ms->capture[l].len);
    Spend(ms, len);
    if (size_t(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

const char* Match(MatchState* ms, const char* s, const char* p)
{
    Spend(ms, 1);
    if (ms->depth-- == 0) luaL_error(ms->L, "pattern too complex");
    for (;;) {
        if (p == ms->pEnd) break; // end of pattern
        bool restart = false;
        switch (*p) {
        case '(': // start capture
            if (*(p + 1) == ')') s = StartCapture(ms, s, p + 2, kCapPosition);
            else s = StartCapture(ms, s, p + 1, kCapUnfinished);
            break;
        case ')': // end capture
            s = EndCapture(ms, s, p + 1);
            break;
        case '$':
            if ((p + 1) == ms->pEnd) {               // is the '$' the last char in pattern?
                s = (s == ms->srcEnd) ? s : nullptr; // check end of string
                break;
            }
            goto dflt;
        case kEscape: // escaped sequences not in the format class[*+?-]?
            switch (*(p + 1)) {
            case 'b': // balanced string?
                s = MatchBalance(ms, s, p + 2);
                if (s != nullptr) {
                    p += 4;
                    restart = true; // return match(ms, s, p + 4);
                }
                break;
            case 'f': { // frontier?
                p += 2;
                if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(ms, p); // points to what is next
                const int previous = (s == ms->srcInit) ? '\0' : static_cast<unsigned char>(*(s - 1));
                const int current = (s < ms->srcEnd) ? static_cast<unsigned char>(*s) : '\0';
                if (!MatchBracketClass(previous, p, ep - 1) && MatchBracketClass(current, p, ep - 1)) {
                    p = ep;
                    restart = true; // return match(ms, s, ep);
                    break;
                }
                s = nullptr; // match failed
                break;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': // capture results (%0-%9)?
                s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                if (s != nullptr) {
                    p += 2;
                    restart = true; // return match(ms, s, p + 2)
                }
                break;
            default:
                goto dflt;
            }
            break;
        default:
        dflt : {                              // pattern class plus optional suffix
            const char* ep = ClassEnd(ms, p); // points to optional suffix
            // does not match at least once?
            if (!SingleMatch(ms, s, p, ep)) {
                if (*ep == '*' || *ep == '?' || *ep == '-') { // accept empty?
                    p = ep + 1;
                    restart = true; // return match(ms, s, ep + 1);
                } else {
                    s = nullptr; // fail
                }
            } else {           // matched once
                switch (*ep) { // handle optional suffix
                case '?': {    // optional
                    const char* res = Match(ms, s + 1, ep + 1);
                    if (res != nullptr) {
                        s = res;
                    } else {
                        p = ep + 1;
                        restart = true; // else return match(ms, s, ep + 1);
                    }
                    break;
                }
                case '+': // 1 or more repetitions
                    s++;  // 1 match already done
                    s = MaxExpand(ms, s, p, ep);
                    break;
                case '*': // 0 or more repetitions
                    s = MaxExpand(ms, s, p, ep);
                    break;
                case '-': // 0 or more repetitions (minimum)
                    s = MinExpand(ms, s, p, ep);
                    break;
                default: // no suffix
                    s++;
                    p = ep;
                    restart = true; // return match(ms, s + 1, ep);
                }
            }
            break;
        }
        }
        if (!restart) break;
        Spend(ms, 1);
    }
    ms->depth++;
    return s;
}

void PushOneCapture(MatchState* ms, int i, const char* s, const char* e)
{
    if (i >= ms->level) {
        if (i == 0) lua_pushlstring(ms->L, s, size_t(e - s)); // ms->level == 0, too
        else luaL_error(ms->L, "invalid capture index");
    } else {
        const ptrdiff_t l = ms->capture[i].len;
        if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
        if (l == kCapPosition) lua_pushinteger(ms->L, lua_Integer(ms->capture[i].init - ms->srcInit) + 1);
        else lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
    }
}

int PushCaptures(MatchState* ms, const char* s, const char* e)
{
    const int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) PushOneCapture(ms, i, s, e);
    return nlevels; // number of strings pushed
}

// Whether the pattern has no special characters.
bool NoSpecials(const char* p, size_t l)
{
    size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials)) return false; // pattern has a special character
        upto += std::strlen(p + upto) + 1;                   // may have more after \0
    } while (upto <= l);
    return true; // no special chars found
}

// A plain search in time linear in both lengths (the C library's memmem is
// a two-way search): the naive one is quadratic on a long needle.
const char* FindPlain(const char* s1, size_t l1, const char* s2, size_t l2)
{
    if (l2 == 0) return s1; // empty strings are everywhere
    return static_cast<const char*>(::memmem(s1, l1, s2, l2));
}

void InitState(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp)
{
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->pEnd = p + lp;
    ms->level = 0;
    ms->depth = kMaxCalls;
    ms->work = 0;
}

int FindAux(lua_State* L, bool find)
{
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = PosRelative(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) init = 1;
    else if (init > ls + 1) { // start after string's end?
        lua_pushnil(L);       // cannot find anything
        return 1;
    }
    // explicit request or no special characters?
    if (find && (lua_toboolean(L, 4) || NoSpecials(p, lp))) {
        // do a plain search
        const char* s2 = FindPlain(s + init - 1, ls - init + 1, p, lp);
        if (s2) {
            lua_pushinteger(L, lua_Integer(s2 - s) + 1);
            lua_pushinteger(L, lua_Integer(s2 - s + ptrdiff_t(lp)));
            return 2;
        }
    } else {
        MatchState ms;
        const char* s1 = s + init - 1;
        const bool anchor = (*p == '^');
        if (anchor) {
            p++;
            lp--; // skip anchor character
        }
        InitState(&ms, L, s, ls, p, lp);
        do {
            ms.level = 0;
            ms.depth = kMaxCalls;
            const char* e = Match(&ms, s1, p);
            if (e != nullptr) {
                if (find) {
                    lua_pushinteger(L, lua_Integer(s1 - s) + 1); // start
                    lua_pushinteger(L, lua_Integer(e - s));      // end
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, s1, e);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L); // not found
    return 1;
}

int Find(lua_State* L)
{
    return FindAux(L, true);
}

int MatchFunction(lua_State* L)
{
    return FindAux(L, false);
}

int GmatchAux(lua_State* L)
{
    MatchState ms;
    size_t ls, lp;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    InitState(&ms, L, s, ls, p, lp);
    for (const char* src = s + size_t(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
        ms.level = 0;
        ms.depth = kMaxCalls;
        const char* e = Match(&ms, src, p);
        if (e != nullptr) {
            lua_Integer newStart = lua_Integer(e - s);
            if (e == src) newStart++; // empty match? go at least one position
            lua_pushinteger(L, newStart);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(&ms, src, e);
        }
    }
    return 0; // not found
}

int Gmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, &GmatchAux, 3);
    return 1;
}

void AddS(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    size_t l;
    const char* news = lua_tolstring(ms->L, 3, &l);
    // A long replacement of empty captures costs its length at every match
    // and adds nothing to the result, which the memory cap would bound.
    size_t work = 0;
    for (size_t i = 0; i < l; i++) {
        if (++work == 0x1000) {
            work = 0;
            Spend(ms, 0x1000);
        }
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
        } else {
            i++; // skip ESC
            if (!std::isdigit(static_cast<unsigned char>(news[i]))) {
                if (news[i] != kEscape) luaL_error(ms->L, "invalid use of '%c' in replacement string", kEscape);
                luaL_addchar(b, news[i]);
            } else if (news[i] == '0') {
                luaL_addlstring(b, s, size_t(e - s));
            } else {
                PushOneCapture(ms, news[i] - '1', s, e);
                luaL_addvalue(b); // add capture to accumulated result
            }
        }
    }
}

void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr)
{
    lua_State* L = ms->L;
    switch (tr) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = PushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        PushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: // LUA_TNUMBER or LUA_TSTRING
        AddS(ms, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) { // nil or false?
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s)); // keep original text
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b); // add result to accumulator
}

int Gsub(lua_State* L)
{
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int tr = lua_type(L, 3);
    const size_t maxS = size_t(luaL_optinteger(L, 4, lua_Integer(srcl + 1)));
    const bool anchor = (*p == '^');
    size_t n = 0;
    MatchState ms;
    luaL_Buffer b;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--; // skip anchor character
    }
    InitState(&ms, L, src, srcl, p, lp);
    while (n < maxS) {
        ms.level = 0;
        ms.depth = kMaxCalls;
        const char* e = Match(&ms, src, p);
        if (e) {
            n++;
            AddValue(&ms, &b, src, e, tr);
        }
        if (e && e > src) { // non empty match?
            src = e;        // skip it
        } else if (src < ms.srcEnd) {
            luaL_addlstring(&b, src++, 1);
        } else {
            break;
        }
        if (anchor) break;
    }
    luaL_addlstring(&b, src, size_t(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, lua_Integer(n)); // number of substitutions
    return 2;
}

// ---- table.sort ----

size_t g_sortWork = 0;
// A comparison of two strings costs a step per this many bytes compared: one
// of two long strings takes as long as thousands of short ones.
constexpr size_t kSortBytesPerStep = 256;

void Set2(lua_State* L, int i, int j)
{
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

bool SortLess(lua_State* L, int a, int b)
{
    g_sortWork += 1;
    if (lua_type(L, a) == LUA_TSTRING && lua_type(L, b) == LUA_TSTRING)
        g_sortWork += std::min(lua_rawlen(L, a), lua_rawlen(L, b)) / kSortBytesPerStep;
    if (g_sortWork >= kWorkPerLook) {
        g_sortWork = 0;
        CScriptManager::CheckLimits(L);
    }
    if (!lua_isnil(L, 2)) { // function?
        lua_pushvalue(L, 2);
        lua_pushvalue(L, a - 1); // -1 to compensate function
        lua_pushvalue(L, b - 2); // -2 to compensate function and 'a'
        lua_call(L, 2, 1);
        const bool res = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return res;
    }
    return lua_compare(L, a, b, LUA_OPLT) != 0; // a < b?
}

void AuxSort(lua_State* L, int l, int u)
{
    while (l < u) { // for tail recursion
        // sort elements a[l], a[(l+u)/2] and a[u]
        lua_rawgeti(L, 1, l);
        lua_rawgeti(L, 1, u);
        if (SortLess(L, -1, -2)) Set2(L, l, u); // a[u] < a[l]? swap a[l] - a[u]
        else lua_pop(L, 2);
        if (u - l == 1) break; // only 2 elements
        int i = (l + u) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, l);
        if (SortLess(L, -2, -1)) { // a[i]<a[l]?
            Set2(L, i, l);
        } else {
            lua_pop(L, 1); // remove a[l]
            lua_rawgeti(L, 1, u);
            if (SortLess(L, -1, -2)) Set2(L, i, u); // a[u]<a[i]?
            else lua_pop(L, 2);
        }
        if (u - l == 2) break; // only 3 elements
        lua_rawgeti(L, 1, i);  // Pivot
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, u - 1);
        Set2(L, i, u - 1);
        // a[l] <= P == a[u-1] <= a[u], only need to sort from l+1 to u-2
        i = l;
        int j = u - 1;
        for (;;) { // invariant: a[l..i] <= P <= a[j..u]
            // repeat ++i until a[i] >= P
            while (lua_rawgeti(L, 1, ++i), SortLess(L, -1, -2)) {
                if (i >= u) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1); // remove a[i]
            }
            // repeat --j until a[j] <= P
            while (lua_rawgeti(L, 1, --j), SortLess(L, -3, -1)) {
                if (j <= l) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1); // remove a[j]
            }
            if (j < i) {
                lua_pop(L, 3); // pop pivot, a[i], a[j]
                break;
            }
            Set2(L, i, j);
        }
        lua_rawgeti(L, 1, u - 1);
        lua_rawgeti(L, 1, i);
        Set2(L, u - 1, i); // swap pivot (a[u-1]) with a[i]
        // a[l..i-1] <= a[i] == P <= a[i+1..u]
        // adjust so that smaller half is in [j..i] and larger one in [l..u]
        if (i - l < u - i) {
            j = l;
            i = i - 1;
            l = i + 2;
        } else {
            j = i + 1;
            i = u;
            u = j - 2;
        }
        AuxSort(L, j, i); // call recursively the smaller one
    }                     // repeat the routine for the larger one
}

int Sort(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int n = luaL_len(L, 1);
    luaL_checkstack(L, 40, "");                                      // assume array is smaller than 2^40
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION); // is there a 2nd argument?
    lua_settop(L, 2);                                                // make sure there are two arguments
    AuxSort(L, 1, n);
    return 0;
}

// ---- table.insert, table.remove, table.concat ----

// Calls CheckLimits every kWorkPerLook calls of Tick.
class Ticker {
public:
    explicit Ticker(lua_State* L) : L_(L) {}
    void Tick()
    {
        if (++m_count % kWorkPerLook == 0) CScriptManager::CheckLimits(L_);
    }

private:
    lua_State* L_;
    size_t m_count = 0;
};

// The length of the table argument, honouring __len, cut to an int as
// Lua's own table functions take it.
lua_Integer TableLength(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    return static_cast<int>(luaL_len(L, 1));
}

int Insert(lua_State* L)
{
    const lua_Integer e = TableLength(L) + 1; // first empty element
    lua_Integer pos = e;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3: {
        pos = luaL_checkint(L, 2);
        luaL_argcheck(L, 1 <= pos && pos <= e, 2, "position out of bounds");
        Ticker ticker(L);
        for (lua_Integer i = e; i > pos; i--) { // move up elements
            lua_rawgeti(L, 1, int(i - 1));
            lua_rawseti(L, 1, int(i)); // t[i] = t[i-1]
            ticker.Tick();
        }
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_rawseti(L, 1, int(pos)); // t[pos] = v
    return 0;
}

int Remove(lua_State* L)
{
    const lua_Integer size = TableLength(L);
    lua_Integer pos = luaL_optint(L, 2, int(size));
    if (pos != size) luaL_argcheck(L, 1 <= pos && pos <= size + 1, 1, "position out of bounds");
    lua_rawgeti(L, 1, int(pos)); // result = t[pos]
    Ticker ticker(L);
    for (; pos < size; pos++) {
        lua_rawgeti(L, 1, int(pos + 1));
        lua_rawseti(L, 1, int(pos)); // t[pos] = t[pos+1]
        ticker.Tick();
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, int(pos)); // t[pos] = nil
    return 1;
}

void AddField(lua_State* L, luaL_Buffer* b, lua_Integer i)
{
    lua_rawgeti(L, 1, int(i));
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), int(i));
    luaL_addvalue(b);
}

int Concat(lua_State* L)
{
    size_t lsep = 0;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Integer i = luaL_optint(L, 3, 1);
    const lua_Integer last = lua_isnoneornil(L, 4) ? static_cast<int>(luaL_len(L, 1)) : luaL_checkint(L, 4);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    Ticker ticker(L);
    for (; i < last; i++) {
        AddField(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
        ticker.Tick();
    }
    if (i == last) AddField(L, &b, i); // the last value (if the range was not empty)
    luaL_pushresult(&b);
    return 1;
}

// ---- string.rep ----

// The first copy is written once; the rest, each the separator and the
// string, is doubled block by block: a few large copies, whatever n is. Empty
// pieces make an empty result at once.
int Rep(lua_State* L)
{
    size_t l = 0, lsep = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    const int n = luaL_checkint(L, 2);
    const char* sep = luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0 || l + lsep == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    const size_t unit = l + lsep;
    const size_t copies = size_t(n) - 1; // of the separator and the string
    if (unit < l || copies > (size_t(INT_MAX) - l) / unit) return luaL_error(L, "resulting string too large");
    const size_t total = l + copies * unit;
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, total);
    std::memcpy(p, s, l);
    if (copies > 0) {
        std::memcpy(p + l, sep, lsep);
        std::memcpy(p + l + lsep, s, l);
        for (size_t done = 1; done < copies;) {
            const size_t more = done < copies - done ? done : copies - done;
            std::memcpy(p + l + done * unit, p + l, more * unit);
            done += more;
        }
    }
    luaL_pushresultsize(&b, total);
    return 1;
}

// ---- string.format ----

lua_CFunction g_format = nullptr;

// Quotes the string at index as "%q" does, looking at the limits as it goes
// (Lua's own formats each control character with sprintf, seconds for a long
// string).
void PushQuoted(lua_State* L, int index)
{
    size_t l = 0;
    const char* s = luaL_checklstring(L, index, &l);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addchar(&b, '"');
    for (size_t i = 0; i < l; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c == '\n') {
            luaL_addchar(&b, '\\');
            luaL_addchar(&b, char(c));
        } else if (c == '\0' || std::iscntrl(c)) {
            char code[8];
            const bool digitNext = i + 1 < l && std::isdigit(static_cast<unsigned char>(s[i + 1]));
            int n = 0;
            code[n++] = '\\';
            if (digitNext || c >= 100) code[n++] = char('0' + c / 100);
            if (digitNext || c >= 10) code[n++] = char('0' + c / 10 % 10);
            code[n++] = char('0' + c % 10);
            luaL_addlstring(&b, code, size_t(n));
        } else {
            luaL_addchar(&b, char(c));
        }
        if ((i & 0xFFFF) == 0xFFFF) CScriptManager::CheckLimits(L);
    }
    luaL_addchar(&b, '"');
    luaL_pushresult(&b);
}

// string.format: each "%q" item is quoted here and handed to Lua's own
// format as a "%s" item; everything else is Lua's own (the other items are
// bounded: a width or precision has two digits at most).
int Format(lua_State* L)
{
    size_t fl = 0;
    const char* f = luaL_checklstring(L, 1, &fl);
    const int top = lua_gettop(L);
    std::string rewritten;
    bool quoted = false;
    int arg = 1;
    for (size_t i = 0; i < fl; ++i) {
        if (f[i] != '%') continue;
        if (i + 1 < fl && f[i + 1] == '%') {
            ++i;
            continue;
        }
        ++arg;
        // A valid item as Lua scans it: flags, two digits, '.', two digits.
        size_t j = i + 1, flags = 0, width = 0, precision = 0;
        while (j < fl && std::strchr("-+ #0", f[j]) && f[j] != '\0') ++j, ++flags;
        while (j < fl && std::isdigit(static_cast<unsigned char>(f[j]))) ++j, ++width;
        if (j < fl && f[j] == '.') {
            ++j;
            while (j < fl && std::isdigit(static_cast<unsigned char>(f[j]))) ++j, ++precision;
        }
        if (j >= fl || f[j] != 'q' || flags > 5 || width > 2 || precision > 2 || arg > top) continue;
        if (!quoted) rewritten.assign(f, fl);
        quoted = true;
        rewritten.replace(i, j - i + 1, std::string("%s") + std::string(j - i - 1, '\x01'));
        PushQuoted(L, arg);
        lua_replace(L, arg);
        i = j;
    }
    if (quoted) {
        // The markers keep the positions above; they go now.
        rewritten.erase(std::remove(rewritten.begin(), rewritten.end(), '\x01'), rewritten.end());
        lua_pushlstring(L, rewritten.data(), rewritten.size());
        lua_replace(L, 1);
    }
    return g_format(L);
}

} // namespace

void ScriptLimits::InstallLimitedLibraryCalls(lua_State* L)
{
    lua_getglobal(L, "table");
    if (lua_istable(L, -1)) {
        const luaL_Reg functions[] = {
            {"sort", &Sort}, {"insert", &Insert}, {"remove", &Remove}, {"concat", &Concat}, {nullptr, nullptr}};
        luaL_setfuncs(L, functions, 0);
    }
    lua_pop(L, 1);
    lua_getglobal(L, "string");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const luaL_Reg functions[] = {{"find", &Find}, {"match", &MatchFunction}, {"gmatch", &Gmatch}, {"gsub", &Gsub},
                                  {"rep", &Rep},   {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    lua_getfield(L, -1, "format");
    if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &Format) {
        g_format = lua_tocfunction(L, -1);
        lua_pushcfunction(L, &Format);
        lua_setfield(L, -3, "format");
    }
    lua_pop(L, 1);
    lua_pop(L, 1);
}
