<html>
<head>
<title>Quellor - Contact closure</title>
<meta http-equiv="refresh" content="<% aspPrintServerVariable("Refresh Rate"); %>">
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>Contact-closure UPS</h1>
<p class="note">The UPS signals through two relay contacts on the serial port's modem-control lines
(see the README for the cable). A closed contact raises its alarm.</p>
<table class="values">
<tr><th>Serial port</th><td><% aspPrintServerVariable("Comm Port"); %></td></tr>
<tr><th>Low-battery contact (DCD): battery status</th><td><% aspPrintUPSVariable("Battery Status"); %></td><td>&quot;Low&quot; raises the alarm Low Battery</td></tr>
<tr><th>On-battery contact (CTS): output source</th><td><% aspPrintUPSVariable("Output Source"); %></td><td>&quot;Battery&quot; raises the alarm On Battery</td></tr>
</table>
<% aspPrintIfContactClosureAdmin("<p>What the alarms do: <a href=\"/Admin/alarms.asp?KeyName=On Battery\">On Battery</a>, <a href=\"/Admin/alarms.asp?KeyName=Low Battery\">Low Battery</a>. <a href=\"/CC/settings.asp\">Contact-closure settings</a></p>"); %>
<p class="note">This page refreshes every <% aspPrintServerVariable("Refresh Rate"); %> seconds.</p>
</div>
</body>
</html>
