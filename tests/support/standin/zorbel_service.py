#!/usr/bin/env python3
"""A stand-in of the central web service for tests.

It speaks the service's envelope over HTTP or HTTPS on 127.0.0.1, checks the
X-WSSE password digest of signed requests against its fixture accounts, and
answers registration, confirmation, sign-in, profile, login, renewal, hello,
offline messages, user queries, invitations, space uploads (with the space's
addresses), calendar conflict uploads and the peer library's advertisements
(stored, queried, relay servers, shutdown). Like a service that checks its
input it refuses (415) a request not posted as "application/zorbel+xml" and
(400) a request whose "TMsg" holds anything but "TReq"
elements, and a request element it knows whose body holds other elements,
or in another order, than the client must write, or that is posted to
another path than its own. The test steers it through a
control file (JSON, read at every request; "offline" seeds messages waiting
for a ZorbelID) and reads what it received from a
record file (one JSON object per line).

With --confirm-by-link it holds a registration back as a real service does
until its address is confirmed: "Login" is refused ("NOT_CONFIRMED") until
the link it "mails" at registration is opened ("GET /confirm/<code>"; the
mails go to mail.txt in DIR, one block each) or the registration's code is
confirmed ("/ConfirmRegistration/<code>"). Without it a registration counts
as confirmed at once.

Like a real service's web site it lets a user change the password, outside
the service's messages: a form posted to "/account/password"
(application/x-www-form-urlencoded: "email", "password" the current one,
"new_password") changes it when the current one is right (200), refuses a
wrong one or an unknown address alike (403) and a form without all three,
or with an empty new password, as bad (400). It is recorded without its
fields. It also serves the page of each uploaded space at the addresses its
answer gave (GET "/space/<code>", on its own host and port): what is
proposed, when and to whom, without taking answers; a deleted space's page
is gone (404). The spaces are kept in spaces.json. The sign-in's profile
address is its page of the account (GET "/profile/<ZorbelID>"): the
password form, and nothing of the account shown.

Control: "clock_offset" (seconds), "update" (the hello's upgrade offer),
"registration_lifetime" and "fail": {element type: rule}. A rule answers the
element with {"status", "code"} (FAILURE/FAILED by default) or the whole
request with {"http": code}; with "times": n it refuses only the next n
requests of that type after the control file last changed, then accepts.

  zorbel_service.py --dir DIR [--tls] [--port N] [--confirm-by-link]
  zorbel_service.py --make-pki DIR       (test CA, server certificate, DSA key)

DIR holds accounts.json (fixture accounts), control.json (optional) and
received.jsonl (written); with --tls also ca.pem, server.pem, server.key; the
DSA key dsa.pem signs the sign-in credentials. The chosen port is printed as
"PORT <n>" on the first line of standard output.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

LOCK = threading.Lock()
WINDOW = 300            # seconds a Created value may be away from the service's clock
SEEN_NONCES = set()
MESSAGES = {}           # ZorbelID -> list of (id, xml text)
NEXT_ID = [1000]
SEEDED = set()          # ids of the control file's offline messages already queued
REFUSED = {}            # element type -> refusals since the control file changed
CONTROL_STAMP = [None]
PEER_ADS = {}           # peer id -> {'owner', 'peer', 'users', 'expiry', 'relay', 'xml'}
EMPTY_REPLY = '<P2P_EMPTY_HTTP_RESPONSE/>'
PASSWORD_PAGE = '/account/password'   # the web site's password form, no message of the service
SPACE_PAGES = '/space/'               # the web site's pages of the spaces, one per code
PROFILE_PAGES = '/profile/'           # the web site's page of each account, by ZorbelID
CONFIRM_PAGE = '/confirm/'            # the mailed link that confirms a registration


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_pki(folder):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    run('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', p('ca.key'),
        '-out', p('ca.pem'), '-days', '2', '-subj', '/CN=Zorbel Test CA')
    run('openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', p('server.key'),
        '-out', p('server.csr'), '-subj', '/CN=127.0.0.1')
    with open(p('ext.cnf'), 'w') as ext:
        ext.write('subjectAltName=IP:127.0.0.1,DNS:localhost\n')
    run('openssl', 'x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'),
        '-CAcreateserial', '-out', p('server.pem'), '-days', '2', '-extfile', p('ext.cnf'))
    run('openssl', 'genpkey', '-genparam', '-algorithm', 'DSA', '-pkeyopt', 'dsa_paramgen_bits:2048',
        '-out', p('dsaparam.pem'))
    run('openssl', 'genpkey', '-paramfile', p('dsaparam.pem'), '-out', p('dsa.pem'))
    run('openssl', 'pkey', '-in', p('dsa.pem'), '-pubout', '-out', p('dsa.pub'))


class Service:
    def __init__(self, folder):
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def load(self, name, default):
        try:
            with open(self.path(name)) as f:
                return json.load(f)
        except (OSError, ValueError):
            return default

    def accounts(self):
        return self.load('accounts.json', [])

    def save(self, name, value):
        with open(self.path(name + '.tmp'), 'w') as f:
            json.dump(value, f)
        os.replace(self.path(name + '.tmp'), self.path(name))

    def save_accounts(self, accounts):
        self.save('accounts.json', accounts)

    def control(self):
        return self.load('control.json', {})

    # The uploaded spaces by guid, with the codes of their pages: kept in a
    # file, so that their pages outlive a restart as the accounts do.
    def keep_space(self, guid, codes, space):
        with LOCK:
            spaces = self.load('spaces.json', {})
            spaces[guid] = {'codes': codes, 'xml': ET.tostring(space, encoding='unicode')}
            self.save('spaces.json', spaces)

    def forget_space(self, space_id):
        guid = space_id[len('sp-'):] if space_id.startswith('sp-') else None
        with LOCK:
            spaces = self.load('spaces.json', {})
            if guid in spaces:
                del spaces[guid]
                self.save('spaces.json', spaces)

    def space_of(self, code):
        """The kept space whose page has that code, or None."""
        for kept in self.load('spaces.json', {}).values():
            if code in kept['codes']:
                return ET.fromstring(kept['xml'])
        return None

    def change_password(self, body, content_type):
        """(HTTP code, the page's words) for the site's password form."""
        if content_type.split(';')[0].strip() != 'application/x-www-form-urlencoded':
            return 400, 'The form was not sent as a form.'
        fields = urllib.parse.parse_qs(body, keep_blank_values=True)
        email, old, new = (fields.get(name, [None])[0] for name in ('email', 'password', 'new_password'))
        if email is None or old is None or not new:
            return 400, 'Give your e-mail address, your password and a new password.'
        with LOCK:
            accounts = self.accounts()
            account = next((a for a in accounts if a['email'] == email.lower() and a['pwd'] == old), None)
            if account is None:
                return 403, 'The e-mail address or the password is wrong.'
            account['pwd'] = new
            self.save_accounts(accounts)
        return 200, 'Your password has been changed.'

    def confirm(self, code):
        """The address whose registration the code confirms now; None when
        no registration has that code."""
        with LOCK:
            accounts = self.accounts()
            account = next((a for a in accounts if code and a.get('activation_code') == code), None)
            if account is None:
                return None
            account['confirmed'] = True
            self.save_accounts(accounts)
            return account['email']

    def mail_link(self, email, link):
        """The confirmation mail, as the service would send it."""
        with LOCK, open(self.path('mail.txt'), 'a') as f:
            f.write('To: %s\nSubject: Confirm your registration\n\nOpen this link to confirm your address:\n'
                    '%s\n\n' % (email, link))

    def refuses(self, kind, rule):
        """Whether a fail rule applies to this request of the type (and counts it)."""
        try:
            stamp = os.stat(self.path('control.json')).st_mtime_ns
        except OSError:
            stamp = None
        with LOCK:
            if stamp != CONTROL_STAMP[0]:
                CONTROL_STAMP[0] = stamp
                REFUSED.clear()
            if 'times' in rule and REFUSED.get(kind, 0) >= int(rule['times']):
                return False
            REFUSED[kind] = REFUSED.get(kind, 0) + 1
            return True

    def now(self):
        return int(time.time()) + int(self.control().get('clock_offset', 0))

    def record(self, entry):
        # One whole line at a time: requests are handled on threads of their own.
        with LOCK, open(self.path('received.jsonl'), 'a') as f:
            f.write(json.dumps(entry) + '\n')

    def sign(self, text):
        key = self.path('dsa.pem')
        if not os.path.exists(key):
            return ''
        out = subprocess.run(['openssl', 'dgst', '-sha1', '-sign', key], input=text.encode(),
                             check=True, capture_output=True).stdout
        return base64.b64encode(out).decode()

    def authentication(self, peer_id):
        expires = self.now() + int(self.control().get('registration_lifetime', 30 * 86400))
        # The peer certificate's form: DSA over SHA-1 of the expiry digits and
        # the request's PeerID (the control's certificate_peer_id instead, to
        # issue one for another peer).
        signature = self.sign(str(expires) + self.control().get('certificate_peer_id', peer_id))
        return ('<Authentication><Signature>%s</Signature><ExpirationDate>%s</ExpirationDate>'
                '<ExpirationInSeconds>%d</ExpirationInSeconds></Authentication>'
                % (signature, compact(expires), expires))


TOKEN = re.compile(r'(\w+)="([^"]*)"')


def check_token(service, header):
    """None when the X-WSSE token is good; else why not."""
    if not header or not header.startswith('UsernameToken '):
        return 'no token'
    fields = dict(TOKEN.findall(header))
    for name in ('Username', 'PasswordDigest', 'Nonce', 'Created'):
        if name not in fields:
            return 'missing ' + name
    account = next((a for a in service.accounts() if a.get('zorbel_id') == fields['Username']), None)
    if account is None:
        return 'unknown user'
    digest = base64.b64encode(hashlib.sha1(
        (fields['Nonce'] + fields['Created'] + account['pwd']).encode()).digest()).decode()
    if digest != fields['PasswordDigest']:
        return 'bad digest'
    with LOCK:
        if fields['Nonce'] in SEEN_NONCES:
            return 'nonce used before'
        SEEN_NONCES.add(fields['Nonce'])
    return None


def created_of(header):
    fields = dict(TOKEN.findall(header or ''))
    try:
        return int(fields.get('Created', ''))
    except ValueError:
        return None


# The body of each request element it knows, as the client must write it:
# (tag, children, count) in order; children None takes any content, [] a
# text without elements; count "1", "?" (optional), "*" or "+" (repeated).
def one(tag, children=(), count='1'):
    return (tag, None if children is None else list(children), count)


EMAIL = one('Email', [one('Pri'), one('Alts', None, '?')])
ZID = one('ZorbelID')
BODIES = {
    'Register': [one('Account', [one('Pwd'), one('FirstName'), one('LastName'), EMAIL, one('PeerID')])],
    'Signin': [one('Account', [one('Pwd'), EMAIL, one('PeerID')])],
    'Register.Renew': [one('Account', [one('PeerID')])],
    'Login': [],
    'QueryUser': [one('User', [one('Email', (), '+')], '*')],
    'ManageMessage.Delete': [one('Message', (), '*')],
    'Settings.Get': [ZID],
    'ManageMessage.Get': [ZID],
    'Versioning': [one('ClientVersion'), ZID],
    'SendInvite': [one('Invitations', [one('To', [one('Email'), one('FirstName'), one('LastName')])]), ZID],
    'ManageMessage.Put': [one('Message', [one('Recipient', None), one('Body')]), ZID],
    'ZorbelSpace.Put': [one('Space', None), ZID],
    'ZorbelSpace.Delete': [one('SpaceID'), ZID],
    'UploadCalendar': [one('Updates', None), ZID],
    'P2PQueryAds': [one('Queries', None)],
    'P2PStoreAds': [one('Ads', None)],
    'P2PQueryRelayAds': [one('Ports', None)],
    'P2PShutdown': [one('unused')],
}
# Where each is posted: its own path (with the caller's ZorbelID after it) or "/General".
UNSIGNED = {'Register': '/Register', 'Signin': '/Signin'}
GENERAL = {'Settings.Get', 'ManageMessage.Get', 'Versioning', 'SendInvite', 'ManageMessage.Put',
           'ZorbelSpace.Put', 'ZorbelSpace.Delete', 'UploadCalendar'}


def misfit(node, shape, where):
    """None when the children of node follow the shape; else what is wrong."""
    children = list(node)
    if shape is None:
        return None
    i = 0
    for tag, sub, count in shape:
        matched = 0
        while i < len(children) and children[i].tag == tag and (count in '*+' or matched == 0):
            why = misfit(children[i], sub, where + '/' + tag)
            if why:
                return why
            matched += 1
            i += 1
        if matched == 0 and count in '1+':
            found = children[i].tag if i < len(children) else 'nothing'
            return '%s: %s expected, %s found' % (where, tag, found)
    if i < len(children):
        return '%s: unexpected %s' % (where, children[i].tag)
    return None


def misrouted(kind, route, user):
    if kind in UNSIGNED:
        return route != UNSIGNED[kind]
    if kind in GENERAL:
        return route != '/General'
    return route != '/%s/%s' % (kind, user or '')


def res(kind, status='SUCCESS', body='', code=None, timestamp=None):
    extra = ''
    if code is not None:
        extra += '<Code>%s</Code>' % escape(code)
    if timestamp is not None:
        extra += '<Timestamp>%d</Timestamp>' % timestamp
    return '<TRes Type="%s" Status="%s">%s%s</TRes>' % (escape(kind), status, extra, body)


def text(node, path):
    found = node.find(path)
    return (found.text or '') if found is not None else ''


COMPACT = re.compile(r'^\d{8}T\d{6}Z$')


def compact(seconds):
    return time.strftime('%Y%m%dT%H%M%SZ', time.gmtime(seconds))


def space_put_answer(service, kind, element, now, base):
    """The service's acceptance of an uploaded space: its id, the time and the
    space's addresses under base, one code for the organiser and one per
    network user, each of which the service's page of the space answers.
    Every time of the space and of the answer is in the compact UTC form."""
    space = element.find('Space')
    for tag in ('StatusUpdateTime', 'Start', 'End', 'Timestamp'):
        for node in (space.iter(tag) if space is not None else []):
            if (node.text or '') and not COMPACT.match(node.text):
                return res(kind, 'FAILURE', code='INVALID_TIME')
    guid = text(space, 'Guid') if space is not None else ''
    codes = [(None, 'org-' + guid)]
    for participant in (space.findall('Participants/Participant') if space is not None else []):
        zid = text(participant, 'ZorbelId')
        if zid:
            codes.append((zid, '%s-%s' % (zid, guid)))
    if space is not None and guid:
        service.keep_space(guid, [code for _, code in codes], space)
    quoted = {'"': '&quot;'}
    return res(kind, body='<SpaceID>sp-%s</SpaceID><Timestamp>%s</Timestamp><SpaceURLs Base="%s">%s</SpaceURLs>'
               % (escape(guid), compact(now), escape(base, quoted),
                  ''.join('<Code>%s</Code>' % escape(code) if zid is None else
                          '<Code ZID="%s">%s</Code>' % (escape(zid, quoted), escape(code)) for zid, code in codes)))


def readable(stamp):
    """A compact UTC time as "2024-06-18 10:00 UTC"; anything else as it is."""
    if not COMPACT.match(stamp or ''):
        return stamp or ''
    return '%s-%s-%s %s:%s UTC' % (stamp[0:4], stamp[4:6], stamp[6:8], stamp[9:11], stamp[11:13])


def space_page(space):
    """The service's page of a space: what is proposed, when, and to whom."""
    summary = text(space, 'Summary') or '(no subject)'
    rows = ['<h1>%s</h1>' % escape(summary)]
    details = [('Where', text(space, 'Location')), ('Minutes', text(space, 'MeetingLength'))]
    rows += ['<p>%s: %s</p>' % (label, escape(value)) for label, value in details if value]
    rows.append('<h2>Proposed times</h2><ul>')
    for slot in space.findall('OriginalSpaceTimes/Timeslot'):
        rows.append('<li>%s to %s</li>' % (escape(readable(text(slot, 'Start'))), escape(readable(text(slot, 'End')))))
    rows.append('</ul><h2>Participants</h2><ul>')
    for participant in space.findall('Participants/Participant'):
        name = text(participant, 'FullName') or text(participant, 'Email') or '(unnamed)'
        role = 'proposes it' if text(participant, 'Type') in ('Host', 'Organizer') else 'invited'
        rows.append('<li>%s, %s</li>' % (escape(name), role))
    rows.append('</ul><p>This is the stand-in service\'s page of the proposal: it shows it and takes no answer.</p>')
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s</title></head><body>%s</body></html>\n'
            % (escape(summary), ''.join(rows)))


def profile_page():
    """The service's page of an account: the password form. Whoever has the
    address sees no name or address on it; the form asks for both."""
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Your Zorbel account</title></head><body>'
            '<h1>Your Zorbel account</h1><p>This is the stand-in service\'s page of your account: it changes '
            'the password and nothing else.</p><form method="post" action="%s">'
            '<p><label>E-mail <input name="email" type="email"></label></p>'
            '<p><label>Password <input name="password" type="password"></label></p>'
            '<p><label>New password <input name="new_password" type="password"></label></p>'
            '<p><button type="submit">Change the password</button></p></form></body></html>\n' % PASSWORD_PAGE)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    service = None

    def log_message(self, *args):
        pass

    def reply(self, http_code, payload, content_type='application/zorbel+xml'):
        data = payload.encode()
        self.send_response(http_code)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def site(self):
        """This service's own address, as its clients reach it."""
        return '%s://127.0.0.1:%d' % ('https' if self.service.tls else 'http', self.server.server_address[1])

    def do_GET(self):
        # The service's web site: the pages of the spaces and of the accounts, and
        # the links it mails.
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith(CONFIRM_PAGE):
            return self.confirm_page(path[len(CONFIRM_PAGE):])
        if path.startswith(PROFILE_PAGES):
            zid = path[len(PROFILE_PAGES):]
            if any(a['zorbel_id'] == zid for a in self.service.accounts()):
                return self.reply(200, profile_page(), 'text/html; charset=utf-8')
            return self.reply(404, '<!DOCTYPE html>\n<html><body><p>There is no such account here.</p></body>'
                              '</html>\n', 'text/html; charset=utf-8')
        space = self.service.space_of(path[len(SPACE_PAGES):]) if path.startswith(SPACE_PAGES) else None
        if space is None:
            return self.reply(404, '<!DOCTYPE html>\n<html><body><p>There is no such page here: a proposal\'s page '
                              'is gone once its organiser deleted it.</p></body></html>\n', 'text/html; charset=utf-8')
        self.reply(200, space_page(space), 'text/html; charset=utf-8')

    def confirm_page(self, code):
        s = self.service
        email = s.confirm(code)
        s.record({'path': CONFIRM_PAGE, 'scheme': 'https' if s.tls else 'http', 'method': 'GET',
                  'page': 'confirm %s' % ('ok' if email else 'unknown')})
        if email is None:
            return self.reply(404, '<!DOCTYPE html>\n<html><body><p>No registration waits for this link.</p></body>'
                              '</html>\n', 'text/html; charset=utf-8')
        self.reply(200, '<!DOCTYPE html>\n<html><body><p>The address %s is confirmed. Go back to Zorbel and press '
                   '"I have confirmed".</p></body></html>\n' % escape(email), 'text/html; charset=utf-8')

    def do_POST(self):
        s = self.service
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length).decode('utf-8', 'replace')
        token = self.headers.get('X-WSSE')
        path = self.path
        entry = {'path': path, 'scheme': 'https' if s.tls else 'http', 'body': body,
                 'content_type': self.headers.get('Content-Type', ''), 'wsse': token or '',
                 'digest': None}
        try:
            msg = ET.fromstring(body) if body.strip() else ET.Element('TMsg')
        except ET.ParseError:
            msg = ET.Element('TMsg')
        elements = msg.findall('TReq')
        entry['types'] = [e.get('Type', '') for e in elements]
        control = s.control()
        if path == PASSWORD_PAGE:
            entry['body'] = ''
            http_code, page = s.change_password(body, self.headers.get('Content-Type', ''))
            entry['page'] = 'password %d' % http_code
            s.record(entry)
            return self.reply(http_code, '<html><body><p>%s</p></body></html>\n' % escape(page),
                              'text/html; charset=utf-8')
        if not path.startswith('/service/'):
            s.record(entry)
            return self.reply(404, '<?xml version="1.0"?>\n<TMsg/>')
        # The service's messages are its own type: anything else is refused unread.
        if entry['content_type'].split(';')[0].strip().lower() != 'application/zorbel+xml':
            entry['refused'] = 'content type ' + entry['content_type']
            s.record(entry)
            return self.reply(415, '<?xml version="1.0"?>\n<TMsg/>')
        unknown = sorted({child.tag for child in msg if child.tag != 'TReq'})
        if unknown:
            entry['refused'] = 'unknown elements ' + ','.join(unknown)
            s.record(entry)
            return self.reply(400, '<?xml version="1.0"?>\n<TMsg>%s</TMsg>' % res(
                entry['types'][0] if entry['types'] else '', 'FAILURE', code='UNEXPECTED_ELEMENT'))
        route = path[len('/service'):]
        signed = route not in ('/Register', '/Signin') and not route.startswith('/ConfirmRegistration/')
        user = None
        if signed:
            why = check_token(s, token)
            entry['digest'] = why or 'ok'
            if why:
                s.record(entry)
                return self.reply(401, '<?xml version="1.0"?>\n<TMsg>%s</TMsg>'
                                  % res(entry['types'][0] if entry['types'] else '',
                                        'UNAUTHORIZED', code=why))
            user = dict(TOKEN.findall(token))['Username']
            created = created_of(token)
            if abs(created - s.now()) > WINDOW:
                entry['expired'] = True
                s.record(entry)
                kind = entry['types'][0] if entry['types'] else ''
                return self.reply(200, '<?xml version="1.0"?>\n<TMsg>%s</TMsg>' % (
                    res(kind, 'FAILURE', code='REQUEST_EXPIRES', timestamp=s.now())))
        for element in elements:
            kind = element.get('Type', '')
            if kind not in BODIES:
                continue
            why = ('%s posted to %s' % (kind, route) if misrouted(kind, route, user)
                   else misfit(element, BODIES[kind], kind))
            if why:
                entry['refused'] = why
                s.record(entry)
                return self.reply(400, '<?xml version="1.0"?>\n<TMsg>%s</TMsg>' % res(
                    kind, 'FAILURE', code='BAD_ELEMENT'))
        s.record(entry)
        fail = control.get('fail', {})
        parts = []
        if route.startswith('/ConfirmRegistration/'):
            ok = s.confirm(route.split('/', 2)[2]) is not None
            parts.append(res('ConfirmRegistration', 'SUCCESS' if ok else 'FAILURE',
                             code=None if ok else 'UNKNOWN_CODE'))
        for element in elements:
            kind = element.get('Type', '')
            if kind in fail and s.refuses(kind, fail[kind]):
                rule = fail[kind]
                if rule.get('http'):
                    return self.reply(int(rule['http']), '<?xml version="1.0"?>\n<TMsg/>')
                parts.append(res(kind, rule.get('status', 'FAILURE'), code=rule.get('code', 'FAILED')))
                continue
            parts.append(self.answer(kind, element, user))
        self.reply(200, '<?xml version="1.0"?>\n<TMsg>%s</TMsg>' % ''.join(parts))

    def answer(self, kind, element, user):
        s = self.service
        accounts = s.accounts()
        me = next((a for a in accounts if a.get('zorbel_id') == user), None)
        if kind == 'Register':
            email = text(element, 'Account/Email/Pri').lower()
            # Under the lock: the site's password form writes the accounts too.
            with LOCK:
                accounts = s.accounts()
                if any(a['email'] == email for a in accounts):
                    return res(kind, 'FAILURE', code='EMAIL_IN_USE')
                NEXT_ID[0] += 1
                zid = 'z%d' % NEXT_ID[0]
                code = 'act-%s' % zid
                accounts.append({'zorbel_id': zid, 'email': email, 'pwd': text(element, 'Account/Pwd'),
                                 'first': text(element, 'Account/FirstName'),
                                 'last': text(element, 'Account/LastName'), 'activation_code': code,
                                 'confirmed': not s.confirm_by_link})
                s.save_accounts(accounts)
            if s.confirm_by_link:
                s.mail_link(email, self.site() + CONFIRM_PAGE + code)
            return res(kind, body='<Account><ZorbelID>%s</ZorbelID>%s<ActivationCode>%s'
                       '</ActivationCode></Account>' % (zid, s.authentication(text(element, 'Account/PeerID')), code))
        if kind == 'Signin':
            email = text(element, 'Account/Email/Pri').lower()
            pwd = text(element, 'Account/Pwd')
            account = next((a for a in accounts if a['email'] == email and a['pwd'] == pwd), None)
            if account is None:
                return res(kind, 'FAILURE', code='INVALID_CREDENTIALS')
            return res(kind, body='<Account><ZorbelID>%s</ZorbelID>%s</Account><SecuredPageUrl>'
                       '<![CDATA[%s%s%s]]></SecuredPageUrl>'
                       % (account['zorbel_id'], s.authentication(text(element, 'Account/PeerID')),
                          self.site(), PROFILE_PAGES, account['zorbel_id']))
        if kind == 'Settings.Get':
            return res(kind, body='<Setting><Profile><FirstName>%s</FirstName><LastName>%s'
                       '</LastName></Profile></Setting>'
                       % (escape(me.get('first', '')), escape(me.get('last', ''))))
        if kind == 'Login':
            # Fixture accounts, written without the flag, are confirmed.
            if me is not None and me.get('confirmed', True) is False:
                return res(kind, 'FAILURE', code='NOT_CONFIRMED')
            return res(kind)
        if kind == 'Register.Renew':
            return res(kind, body='<Account>%s</Account>' % s.authentication(text(element, 'Account/PeerID')))
        if kind == 'Versioning':
            update = s.control().get('update', {})
            return res(kind, body='<UpdateAvailable Size="%s" Version="%s">%s</UpdateAvailable>'
                       '<CurrentVersionExpires>%s</CurrentVersionExpires>'
                       % (escape(str(update.get('size', ''))), escape(update.get('version', '')),
                          escape(update.get('url', '')), escape(str(update.get('expires', '')))))
        if kind == 'ManageMessage.Get':
            # The control file's "offline" messages ({ZorbelID: [{"id", "xml"}]})
            # are queued once each, then served like posted ones.
            with LOCK:
                for seeded in s.control().get('offline', {}).get(user, []):
                    if seeded['id'] not in SEEDED:
                        SEEDED.add(seeded['id'])
                        MESSAGES.setdefault(user, []).append((seeded['id'], seeded['xml']))
            with LOCK:
                waiting = list(MESSAGES.get(user, []))
            return res(kind, body=''.join(xml for _, xml in waiting))
        if kind == 'ManageMessage.Delete':
            ids = {m.get('ID') for m in element.findall('Message')}
            with LOCK:
                MESSAGES[user] = [(i, x) for i, x in MESSAGES.get(user, []) if i not in ids]
            return res(kind)
        if kind == 'ManageMessage.Put':
            message = element.find('Message')
            to = text(message, 'Recipient/ZorbelID') or text(message, 'Recipient/Email')
            with LOCK:
                NEXT_ID[0] += 1
                mid = str(NEXT_ID[0])
                message.set('ID', mid)
                message.set('From', user or '')
                for child in list(message):
                    if child.tag in ('Recipient', 'ZorbelID'):
                        message.remove(child)
                MESSAGES.setdefault(to, []).append((mid, ET.tostring(message, encoding='unicode')))
            return res(kind)
        if kind == 'QueryUser':
            users = []
            for asked in element.findall('User'):
                addresses = [(e.text or '').lower() for e in asked.findall('Email')]
                found = next((a for a in accounts if a['email'] in addresses), None)
                primary = addresses[0] if addresses else ''
                if found:
                    users.append('<User Email="%s" Status="ACTIVE"><ZorbelID>%s</ZorbelID>'
                                 '<FirstName>%s</FirstName><LastName>%s</LastName><Email><Pri>%s'
                                 '</Pri><Alts/></Email></User>'
                                 % (escape(primary), found['zorbel_id'], escape(found.get('first', '')),
                                    escape(found.get('last', '')), escape(found['email'])))
                else:
                    users.append('<User Email="%s" Status="UNKNOWN"><ZorbelID/></User>' % escape(primary))
            return res(kind, body=''.join(users))
        if kind == 'ZorbelSpace.Put':
            return space_put_answer(s, kind, element, s.now(), self.site() + SPACE_PAGES)
        if kind == 'ZorbelSpace.Delete':
            s.forget_space(text(element, 'SpaceID'))
            return res(kind)
        if kind in ('SendInvite', 'UploadCalendar'):
            return res(kind)
        if kind in PEER_COMMANDS:
            return PEER_COMMANDS[kind](kind, element, user, s.now())
        return res(kind, 'FAILURE', code='UNKNOWN_REQUEST')


def is_true(node, path):
    return text(node, path) in ('True', 'true')


def store_ads(kind, element, user, now):
    """Stores each "Ad" by peer id, the later expiry winning. The service
    vouches for what it hands out: an ad whose user ids are not exactly the
    caller's own ZorbelID, or whose peer id another user's unexpired ad
    holds, is refused and nothing of the request is stored."""
    ads = element.findall('Ads/Ad')
    with LOCK:
        for ad in ads:
            users = [u.text or '' for u in ad.findall('UserIds/UserId')]
            peer = text(ad, 'PeerId')
            held = PEER_ADS.get(peer)
            if not peer or not users or any(u != user for u in users):
                return res(kind, 'FAILURE', code='NOT_YOUR_AD')
            if held and held['owner'] != user and held['expiry'] > now:
                return res(kind, 'FAILURE', code='PEER_ID_TAKEN')
        for ad in ads:
            peer = text(ad, 'PeerId')
            users = [u.text or '' for u in ad.findall('UserIds/UserId')]
            try:
                expiry = int(text(ad, 'Expiry'))
            except ValueError:
                expiry = 0
            held = PEER_ADS.get(peer)
            if held and held['owner'] == user and held['expiry'] > expiry:
                continue
            PEER_ADS[peer] = {'owner': user, 'peer': peer, 'users': users,
                              'expiry': expiry, 'relay': is_true(ad, 'IsRelay'),
                              'xml': ET.tostring(ad, encoding='unicode')}
    return res(kind, body=EMPTY_REPLY)


def answer_ads(kind, wanted, now):
    with LOCK:
        found = [ad['xml'] for ad in PEER_ADS.values() if ad['expiry'] > now and wanted(ad)]
    return res(kind, body='<Ads>%s</Ads>' % ''.join(found))


def query_ads(kind, element, user, now):
    users, peers = set(), set()
    for query in element.findall('Queries/Query'):
        if text(query, 'UserId'):
            users.add(text(query, 'UserId'))
        if text(query, 'PeerId'):
            peers.add(text(query, 'PeerId'))
    return answer_ads(kind, lambda ad: bool(users.intersection(ad['users'])) or ad['peer'] in peers, now)


def query_relay_ads(kind, element, user, now):
    return answer_ads(kind, lambda ad: ad['relay'], now)


def shutdown(kind, element, user, now):
    """Forgets the ad of the peer named by the body's "unused" element, when
    the caller is the user that stored it."""
    peer = text(element, 'unused')
    with LOCK:
        held = PEER_ADS.get(peer)
        if held and held['owner'] == user:
            del PEER_ADS[peer]
    return res(kind, body=EMPTY_REPLY)


PEER_COMMANDS = {'P2PStoreAds': store_ads, 'P2PQueryAds': query_ads,
                 'P2PQueryRelayAds': query_relay_ads, 'P2PShutdown': shutdown}


class StandInServer(http.server.ThreadingHTTPServer):
    # Tests hold the service still (SIGSTOP) while clients keep retrying;
    # the default queue of 5 then drops their connection attempts.
    request_queue_size = 64
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--dir')
    parser.add_argument('--tls', action='store_true')
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--make-pki')
    parser.add_argument('--confirm-by-link', action='store_true')
    args = parser.parse_args()
    if args.make_pki:
        make_pki(args.make_pki)
        return
    service = Service(args.dir)
    service.tls = args.tls
    service.confirm_by_link = args.confirm_by_link
    Handler.service = service
    server = StandInServer(('127.0.0.1', args.port), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(service.path('server.pem'), service.path('server.key'))
        # The handshake runs on the connection's own thread: one slow or
        # stale client in the accept loop would hold every other one back.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print('PORT %d' % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
