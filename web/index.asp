<html>
<head>
<title>Quellor</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">Quellor UPS monitor</div>
<div class="main">
<h1>Quellor</h1>
<p>The Quellor UPS monitoring and shutdown service is running on this server
(version <% aspPrintVersion(); %>).</p>
<p>Log in to see the UPS and the logs:</p>
<ul>
<li><a href="/Contents/status.asp">Status</a></li>
<li><a href="/UPS/variables.asp">UPS</a>: its values and alarms</li>
<li><a href="/UPS/commands.asp">Commands</a></li>
<li><a href="/Contents/datalog.asp">Data log</a></li>
<li><a href="/Contents/eventlog.asp">Event log</a></li>
<li><a href="/Contents/schedules.asp">Schedules</a></li>
<li><a href="/CC/status.asp">Contact closure</a>: the line states of a contact-closure UPS</li>
</ul>
<p>For administrators:</p>
<ul>
<li><a href="/UPS/settings.asp">UPS settings</a></li>
<li><a href="/Admin/alarms.asp">Alarm actions</a>: what happens when the power fails (shutdown, messages, commands)</li>
<li><a href="/Admin/settings.asp">Settings</a></li>
<li><a href="/Admin/users.asp">Users</a></li>
<li><a href="/Admin/logs.asp">Log files</a>: export and empty the logs</li>
</ul>
</div>
</body>
</html>
