"""Web page windows and the service chat: the service-chat page and a page
that loads slowly (so that the loading bar of the client's page windows can
be seen)."""
import time


def service_chat(handler, url):
    handler.send_file("service_chat.html")


def slow_page(handler, url):
    time.sleep(2.5)
    handler.send_file("child.html")


GET = {"/service/chat": service_chat, "/slow.html": slow_page}
