#!/usr/bin/python3
# A small SFTP server that checks a password (sshd run by a user who is not
# root cannot): python3-asyncssh, loopback, the files chrooted into a folder.
# Arguments: port host-key-file root-folder user password
import asyncio
import sys

import asyncssh

port, host_key, root, user, password = sys.argv[1:6]


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def public_key_auth_supported(self):
        return False

    def validate_password(self, username, pw):
        return username == user and pw == password


class Sftp(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=root)


async def main():
    await asyncssh.listen('127.0.0.1', int(port), server_host_keys=[host_key], server_factory=Server,
                          sftp_factory=Sftp, allow_scp=False)
    print('listening', flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
