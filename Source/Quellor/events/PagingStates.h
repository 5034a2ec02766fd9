// The state of one pager's page, and the working status of the page being
// sent (the same values). Which states are dialled when:
//
//   pageNotSent      0  dialled whenever the action is armed (a modem that
//                       answered nothing leaves the page here)
//   pageSent         1  dialled once more, with the remove message, when the
//                       alarm clears
//   pageNothingToSend 2 never: the pager number or the modem port is empty
//   pageRefused     -1  never: the modem said "ERROR" or "NO DIALTONE"
//   pageBusy        -2  on the next pass while the alarm lasts
//   pageLinkFailed  -9  never: the serial port failed
#ifndef QUELLOR_EVENTS_PAGINGSTATES_H
#define QUELLOR_EVENTS_PAGINGSTATES_H

enum PageState : int {
  pageNotSent = 0,
  pageSent = 1,
  pageNothingToSend = 2,
  pageRefused = -1,
  pageBusy = -2,
  pageLinkFailed = -9,
};

// While the alarm is present.
inline bool IsDialledWhilePresent(int state) { return state == pageNotSent || state == pageBusy; }
// When the alarm clears.
inline bool IsDialledOnClearing(int state) { return state == pageSent; }
// Worth telling the user: anything but sent or "no usable answer".
inline bool IsReportedFailure(int state) { return state != pageNotSent && state != pageSent; }

// Message code 0xc002000f: "The page could not be delivered through the
// modem."
constexpr int kPageFailedCode = static_cast<int>(0xc002000fu);

#endif
