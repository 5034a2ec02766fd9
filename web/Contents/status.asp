<html>
<head>
<title>Quellor - Status</title>
<meta http-equiv="refresh" content="<% aspPrintServerVariable("Refresh Rate"); %>">
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
<span class="who">Logged in as <% aspPrintUserVariable("Name"); %><% aspPrintIfAdmin(" (administrator)", " (read only)"); %></span>
</div>
<div class="main">
<h1>Status</h1>
<table class="values">
<tr><th>UPS</th><td><% aspPrintIfConnected("<span class=\"ok\">Connected</span>", "<span class=\"bad\">No UPS connected</span> (<a href=\"/UPS/\">why</a>)"); %></td></tr>
<tr><th>Contact closure mode</th><td><% aspPrintIfContactClosure("On", "Off"); %></td></tr>
<tr><th>Serial port</th><td><% aspPrintServerVariable("Comm Port"); %></td></tr>
<tr><th>Baud rate</th><td><% aspPrintServerVariable("Baud Rate"); %></td></tr>
<tr><th>Data logging (1 on, 0 off)</th><td><% aspPrintServerVariable("Logging_Enabled"); %></td></tr>
<tr><th>Logging interval</th><td><% aspPrintServerVariable("Logging Interval"); %> minutes</td></tr>
</table>
<h2>Server</h2>
<table class="values">
<tr><th>Address</th><td><% aspPrintServerVariable("Address"); %></td></tr>
<tr><th>Web port</th><td><% aspPrintServerVariable("Web Port"); %></td></tr>
<tr><th>Command API port</th><td><% aspPrintServerVariable("API Port"); %></td></tr>
<tr><th>Mail server</th><td><% aspPrintServerVariable("SMTP Server"); %></td></tr>
<tr><th>Version</th><td><% aspPrintVersion(); %></td></tr>
</table>
<p class="note">This page refreshes every <% aspPrintServerVariable("Refresh Rate"); %> seconds.</p>
</div>
</body>
</html>
