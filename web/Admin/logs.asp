<html>
<head>
<title>Quellor - Log files</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>Log files</h1>
<h2>Export the data log</h2>
<form method="post" action="/goform/formExportLogFile">
<p>File name (a plain name; the file is written to the Export directory beside the program and must not exist yet):
<input name="Export File Name" size="30"></p>
<input type="submit" value="Export">
</form>
<h2>Empty a log</h2>
<form method="post" action="/goform/formPurgeDataLog"><input type="submit" value="Empty the data log"></form>
<form method="post" action="/goform/formPurgeEventLog"><input type="submit" value="Empty the event log"></form>
</div>
</body>
</html>
