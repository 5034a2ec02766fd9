<html>
<head>
<title>Quellor - Event log</title>
<link rel="stylesheet" href="/quellor.css">
<script src="/Contents/logpages.js"></script>
</head>
<body onload="logPageLoaded('/Contents/eventlog.asp')">
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>Event log</h1>
<form method="get" action="/Contents/eventlog.asp">
From <input name="begin" size="10" value="<% write(begin); %>"> to <input name="end" size="10" value="<% write(end); %>"> (MM/DD/YYYY, empty for all)
<input type="hidden" name="first" value="1"><input type="hidden" name="per" value="<% write(per); %>"><input type="hidden" name="count" value="-1">
<input type="submit" value="Show">
</form>
<p class="note"><span id="dateCheck" data-begin="<% aspDateIsValid(begin); %>" data-end="<% aspDateIsValid(end); %>"></span>
<span id="counts">Records: <span id="count"><% aspPrintRecordCount("Event", begin, end, count); %></span>,
page <span id="page"><% aspPrintPageNumber(first, per, count); %></span>
<span id="nav"></span></span></p>
<table class="values">
<tr><th>Date</th><th>Time</th><th>Event</th><th>Change</th></tr>
<% aspPrintLogRecord("Event", begin, end, first, per, "<td>$0</td>", count); %>
</table>
</div>
</body>
</html>
