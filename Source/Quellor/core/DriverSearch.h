// Where the driver search at one rate stands. The search asks one driver
// library per pass of the loop, so that the command API and the web pages
// are served between two probes: only the rate being searched and the next
// library to ask are kept from one pass to the next.
#ifndef QUELLOR_CORE_DRIVERSEARCH_H
#define QUELLOR_CORE_DRIVERSEARCH_H

class CDriverSearch {
 public:
  // A rate's search started and libraries are left to ask.
  bool InProgress() const { return m_uRate != 0; }
  // The rate being searched; 0 when no search is in progress.
  unsigned Rate() const { return m_uRate; }
  // The index n of the setting "Device_DLL_<n>" to ask next.
  int NextLibrary() const { return m_nNextLibrary; }

  void Begin(unsigned rate) {
    m_uRate = rate;
    m_nNextLibrary = 0;
  }
  void ContinueAt(int library) { m_nNextLibrary = library; }
  // Found, failed at every library, or abandoned with the link.
  void End() {
    m_uRate = 0;
    m_nNextLibrary = 0;
  }

 private:
  unsigned m_uRate = 0;
  int m_nNextLibrary = 0;
};

#endif
