// The result page of a form. It is titled after the page that posted the
// form, so that a user who saved the alarm actions reads "Alarm actions",
// and it tells successes, errors and warnings apart in words and by colour.
// Messages are gathered first and the page is written at the end, so that a
// write the settings file refused can still turn a success into an error.
#ifndef QUELLOR_WEB_FORMPAGE_H
#define QUELLOR_WEB_FORMPAGE_H

#include <string>
#include <vector>

#include "webkit.h"

namespace webform {

class FormPage {
 public:
  // usualPage: the title of the page that posts this form, for a request
  // that does not say which of the site's pages sent it.
  FormPage(webs_t wp, const std::string& usualPage);
  // Writes the page and answers the request.
  ~FormPage();
  FormPage(const FormPage&) = delete;
  FormPage& operator=(const FormPage&) = delete;

  // A second heading under the title: what the form was about (the section
  // of the alarm actions, the command sent).
  void Subject(const std::string& text) { m_subject = text; }

  // Messages, in the order they arise. Texts are written escaped; markup is
  // the program's own.
  void Success(const std::string& text);
  void Error(const std::string& text);
  void ErrorMarkup(const std::string& markup);
  void Warning(const std::string& text);
  // The user lacks the right to the form: the page says so with the text
  // and is answered 403, so that a client reading only the status does not
  // take the change as made.
  void Refuse(const std::string& text);

  // Part of the change did not reach the settings file: whatever the form
  // reported as a success is withdrawn and the error takes its place.
  void WriteRefused(const std::string& text);

  const std::string& Title() const { return m_title; }
  webs_t Request() const { return m_wp; }

 private:
  enum class Kind { kSuccess, kError, kWarning };
  struct Message {
    Kind kind;
    std::string markup;
  };

  webs_t m_wp;
  std::string m_title;
  std::string m_subject;
  std::vector<Message> m_messages;
  int m_status = 200;
};

}  // namespace webform

#endif
