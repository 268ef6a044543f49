// Turns a URL into the request mail its request server expects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/server_list.h"

struct RequestMail {
  std::string Recipient;
  std::string Subject;  // at most 255 bytes
  std::string Body;     // may hold CR LF line breaks
};

// True and the request when `url` begins (in any case) with "http://",
// "https://", "gopher://", "news:" or "ftp://"; false otherwise. Reads the extension
// lists, template files and server list from the program folder and writes
// the "To:", "Subject:" and "Body:" debug log lines. The subject is the
// server's "Subject" with any marker replaced by the URL (an FTP request's is
// empty when the key is missing); the body ends with the server's "End" line
// when it has one. A list or template file that exists but cannot be read
// raises EFileError.
bool BuildRequest(const std::string& url, const TServerChoice& servers, RequestMail& request);

// BuildRequest without the "End" line: one request's block of a batch.
bool BuildRequestBlock(const std::string& url, const TServerChoice& servers, RequestMail& request);

// One mail for several blocks to the same server (BuildRequestBlock results,
// the first one's recipient and subject): the blocks one after the other,
// set apart by an empty line when any spans several lines, then the server's
// "End" line once. One block gives exactly what BuildRequest gives.
RequestMail JoinRequests(const std::vector<RequestMail>& blocks);

// How many requests each mail carries when `count` requests go at most
// `maxPerMail` (taken as 1..100) a mail, in order.
std::vector<std::size_t> SplitIntoMails(std::size_t count, int maxPerMail);

struct RequestBatch {
  RequestMail Mail;
  std::vector<std::string> Urls;  // the requests the mail carries
};

// The requests for `urls` in as few mails as their servers take: grouped by
// server in the order first met, each mail at most the server's
// "MaxPerMail" requests; texts that are no request are left out.
std::vector<RequestBatch> BuildRequestBatches(const std::vector<std::string>& urls,
                                              const TServerChoice& servers);

// The mail that asks `server` for its help text: its "Help" line in the body
// (End after it) or, for a server that reads the subject, as the subject.
// False when the server is empty or has no "Help".
bool BuildHelpRequest(const std::string& server, RequestMail& request);

// A password in the address ("scheme://user:password@host/..."): the
// address with the password shown as "****", or nullopt when it has none.
std::optional<std::string> MaskedCredentials(const std::string& url);
// The address without its "user:password@" part.
std::string WithoutCredentials(const std::string& url);

// True when `url` begins (in any case) with one of the schemes above or
// "https://", which is a web request too.
bool IsRequestUrl(const std::string& url);

// "not a request: <url> does not begin with ..." for the command line.
std::string NotARequestText(const std::string& url);

// The text of template file `name`, a regular file in the program folder;
// empty when it is missing. A name that leaves the folder or does not end in
// ".tpl" or ".txt" (or is the debug log), a file that is no regular file or
// holds more than 64 KiB, raises EFileError.
std::string TemplateText(const std::string& name);

// The template's text with every marker (the byte or its UTF-8 form)
// replaced by `url`.
std::string PutUrlIntoTemplate(const std::string& text, const std::string& url);

// The extension of the file a URL names: the query and fragment cut off,
// empty when the last path segment has none. The one rule for the
// confirmation and for choosing the server.
std::string RequestExtension(const std::string& url);

// True when a web, gopher or news URL names a binary file rather than a page:
// its RequestExtension is listed in neither "nbinary.ext" nor
// "unbinary.txt" of the program folder.
bool IsBinaryUrl(const std::string& url);

// Every marker in `text` replaced by `replacement`, left to right; the
// replacement's own text is never searched again.
std::string ReplaceAll(const std::string& marker, const std::string& text,
                       const std::string& replacement);
// The first marker only; a text without it comes back unchanged.
std::string ReplaceFirst(const std::string& marker, const std::string& text,
                         const std::string& replacement);
// text[0, position) + replacement + text[position + length, end) (0-based;
// positions past the end are clamped).
std::string ReplaceAt(const std::string& replacement, const std::string& text, std::size_t position,
                      std::size_t length);
