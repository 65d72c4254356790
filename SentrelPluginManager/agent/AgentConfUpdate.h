// The pieces of the agent.conf update that need no holder: list and map
// comparisons, line reading and the text builder. The builder takes the
// current file as a stream and gives the new text; it writes nothing.
#pragma once

#include <istream>
#include <list>
#include <map>
#include <string>

// Same length and items equal ignoring case, position by position.
bool CompareLists(const std::list<std::string>& a, const std::list<std::string>& b);
// Same size and every key of a in b with a value equal ignoring case.
bool CompareMaps(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);
// False at end of input (out unchanged); otherwise the text up to the next
// "\n" (consumed, not stored).
bool ReadLine(std::istream& in, std::string* out);
bool ReadLine(std::wistream& in, std::string* out);

// True when line is key, optional blanks, "=" or ":", then anything.
bool LineHoldsKey(const std::string& line, const std::string& key);

// Strength of a "ServerCertificateValidation" text: 1 Skip, 2 WarnAndProceed,
// 3 Required (ignoring case); 0 for any other text.
int CertValidationStrength(const std::string& value);
// Strength of the value the agent reads from the agent.conf text (as its
// property reader does); unset, unknown or unreadable count as Required (3).
int CurrentCertValidationStrength(const std::string* confText);

struct AgentConfLists {
    std::list<std::string> ipv4;
    std::list<std::string> ipv6;
    std::list<std::string> hostNames;
    std::list<std::string> fqdns;
};

// The new text: current lines rewritten, kept or dropped, then the list and
// settings entries the file lacked. current is null when the file could not
// be opened. A settings value weaker than the current certificate
// validation, or one that would break the line form (CR, LF, NUL), is not
// written: the current line of its key stays instead. List items holding
// those characters are left out.
std::string BuildAgentConfText(std::istream* current, AgentConfLists lists,
                               std::map<std::string, std::string> settings, int currentCertStrength);
