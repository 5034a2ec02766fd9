// Navigation of the log pages. The server shows one page of records for the
// query fields begin, end, first, per and count; count -1 asks it to count
// the records, after which the page is loaded again with the number, so
// that the rows and the page numbers can be shown.
function logQuery() {
  var fields = {begin: "", end: "", first: "1", per: "20", count: "-1"};
  var pairs = location.search.substring(1).split("&");
  for (var i = 0; i < pairs.length; i++) {
    var eq = pairs[i].indexOf("=");
    if (eq > 0) {
      fields[decodeURIComponent(pairs[i].substring(0, eq))] =
          decodeURIComponent(pairs[i].substring(eq + 1).replace(/\+/g, " "));
    }
  }
  return fields;
}

// Every field is encoded: they come from the address, and the links built
// from them are written into the page as markup.
function logUrl(page, q) {
  return page + "?begin=" + encodeURIComponent(q.begin) + "&end=" + encodeURIComponent(q.end) +
         "&first=" + encodeURIComponent(q.first) + "&per=" + encodeURIComponent(q.per) +
         "&count=" + encodeURIComponent(q.count);
}

// The date check of the server ("1" valid, "0" not) in words: the range
// shown, or which date is not one.
function showDateCheck(q) {
  var check = document.getElementById("dateCheck");
  if (!check) return;
  var bad = [];
  if (check.getAttribute("data-begin") !== "1") bad.push('"' + q.begin + '" after From');
  if (check.getAttribute("data-end") !== "1") bad.push('"' + q.end + '" after to');
  if (bad.length > 0) {
    // The record count and page number have nothing to count: the server's
    // error lines in their place would only muddle the sentence.
    var counts = document.getElementById("counts");
    if (counts) counts.hidden = true;
    check.className = "bad";
    check.textContent = "Not a date of the form MM/DD/YYYY: " + bad.join(" and ") +
                        "; no records are shown.";
  } else {
    check.textContent = "From " + (q.begin === "" ? "the first record" : q.begin) + " to " +
                        (q.end === "" ? "now" : "the end of " + q.end) + ".";
  }
}

function logPageLoaded(page) {
  var q = logQuery();
  showDateCheck(q);
  var known = location.search.indexOf("count=") >= 0;
  var counted = parseInt(document.getElementById("count").textContent, 10);
  if (!known || (q.count == "-1" && !isNaN(counted))) {
    if (!isNaN(counted)) q.count = String(counted);
    location.replace(logUrl(page, q));
    return;
  }
  var first = parseInt(q.first, 10), per = parseInt(q.per, 10), count = parseInt(q.count, 10);
  var nav = "";
  if (first > 1) {
    nav += '<a href="' + logUrl(page, {begin: q.begin, end: q.end, first: Math.max(1, first - per),
                                       per: q.per, count: q.count}) + '">Previous</a> ';
  }
  if (first + per <= count) {
    nav += '<a href="' + logUrl(page, {begin: q.begin, end: q.end, first: first + per,
                                       per: q.per, count: q.count}) + '">Next</a>';
  }
  document.getElementById("nav").innerHTML = nav;
}
