<html>
<head>
<title>Quellor - Data log</title>
<link rel="stylesheet" href="/quellor.css">
<script src="/Contents/logpages.js"></script>
</head>
<body onload="logPageLoaded('/Contents/datalog.asp')">
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>Data log</h1>
<form method="get" action="/Contents/datalog.asp">
From <input name="begin" size="10" value="<% write(begin); %>"> to <input name="end" size="10" value="<% write(end); %>"> (MM/DD/YYYY, empty for all)
<input type="hidden" name="first" value="1"><input type="hidden" name="per" value="<% write(per); %>"><input type="hidden" name="count" value="-1">
<input type="submit" value="Show">
</form>
<p class="note"><span id="dateCheck" data-begin="<% aspDateIsValid(begin); %>" data-end="<% aspDateIsValid(end); %>"></span>
<span id="counts">Records: <span id="count"><% aspPrintRecordCount("Data", begin, end, count); %></span>,
page <span id="page"><% aspPrintPageNumber(first, per, count); %></span>
<span id="nav"></span></span></p>
<table class="values">
<tr><% aspPrintDataLogHdr("<th>$0</th>", count); %></tr>
<% aspPrintLogRecord("Data", begin, end, first, per, "<td>$0</td>", count); %>
</table>
</div>
</body>
</html>
